// Small builders the settings dialogs make their controls with: named widgets, radio groups and the
// closing button row.
#pragma once

#include <initializer_list>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QString>
#include <QVBoxLayout>

#include "platform/ui/QtStrings.h"

namespace form {

// Tests and the macro binding find controls by these names.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

inline QPushButton* Button(const char* name, const QString& caption) {
  return Named(new QPushButton(caption), name);
}

inline QCheckBox* Box(QWidget* parent, const char* name, const char8_t* caption) {
  return Named(new QCheckBox(tv::Q8(caption), parent), name);
}

inline QSpinBox* Spin(QWidget* parent, const char* name, int lo, int hi) {
  auto* s = Named(new QSpinBox(parent), name);
  s->setRange(lo, hi);
  return s;
}

inline QLineEdit* Edit(QWidget* parent, const char* name) { return Named(new QLineEdit(parent), name); }

inline AnsiString Text(const QLineEdit* e) { return tv::FromQ(e->text()); }

// A titled group of radio buttons whose ids are the item indexes.
inline QButtonGroup* RadioGroup(QWidget* parent, const char* name, const char8_t* title,
                                std::initializer_list<const char8_t*> items, QLayout* into) {
  auto* box = Named(new QGroupBox(tv::Q8(title), parent), name);
  auto* layout = new QVBoxLayout(box);
  auto* group = new QButtonGroup(box);
  group->setObjectName(QString::fromLatin1(name));
  int id = 0;
  for (const char8_t* item : items) {
    auto* b = new QRadioButton(tv::Q8(item), box);
    group->addButton(b, id++);
    layout->addWidget(b);
  }
  into->addWidget(box);
  return group;
}

inline void Check(QButtonGroup* group, int id) {
  if (QAbstractButton* b = group->button(id)) b->setChecked(true);
}

struct TCloseButtons {
  QPushButton* Ok = nullptr;
  QPushButton* Cancel = nullptr;
  QPushButton* Help = nullptr;  // null where the dialog has no help
};

// Right-aligns "OK" (the default button), "キャンセル" and, where helpName is given, "ヘルプ (&H)" in row.
inline TCloseButtons AddCloseButtons(QHBoxLayout* row, const char* okName, const char* cancelName,
                                     const char* helpName = nullptr) {
  TCloseButtons b;
  b.Ok = Button(okName, QStringLiteral("OK"));
  b.Ok->setDefault(true);
  b.Cancel = Button(cancelName, tv::Q8(u8"キャンセル"));
  if (helpName) b.Help = Button(helpName, tv::Q8(u8"ヘルプ (&H)"));
  row->addStretch();
  row->addWidget(b.Ok);
  row->addWidget(b.Cancel);
  if (b.Help) row->addWidget(b.Help);
  return b;
}

}  // namespace form
