// Font name drop-down: lists the installed scalable fonts; a stored name that is not installed is kept and
// shown as it is, so that saving settings never loses it.
#include "platform/ui/FontNameComboBox.h"

#include <QFontDatabase>
#include <QSignalBlocker>

#include "platform/ui/FontAliases.h"
#include "platform/ui/QtStrings.h"

TFontNameComboBox::TFontNameComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(16);
  Reload();
  connect(this, &QComboBox::activated, this, [this](int) {
    if (OnChange) OnChange(this);
  });
}

void TFontNameComboBox::Reload() {
  const QString current = currentText();
  const QSignalBlocker block(this);
  clear();
  FKeptIndex = -1;
  for (const QString& family : QFontDatabase::families()) {
    if (QFontDatabase::isPrivateFamily(family) || !QFontDatabase::isSmoothlyScalable(family)) continue;
    addItem(family);
  }
  if (!current.isEmpty()) SelectName(current);
}

AnsiString TFontNameComboBox::Value() const { return tv::FromQ(currentText()); }

void TFontNameComboBox::SetValue(const AnsiString& name) {
  const QSignalBlocker block(this);
  SelectName(tv::ToQ(name));
}

void TFontNameComboBox::SelectName(const QString& name) {
  if (FKeptIndex >= 0) {
    removeItem(FKeptIndex);
    FKeptIndex = -1;
  }
  int index = findText(name, Qt::MatchFixedString);
  if (index < 0) {
    // Not installed (a Windows name, say): keep it first in the list, drawn with its alias face.
    insertItem(0, name);
    setItemData(0, tv::MakeFont(name, font().pointSize()), Qt::FontRole);
    FKeptIndex = index = 0;
  }
  setCurrentIndex(index);
}
