// The About box: title, the program's version and icon.
#include "app/ui/VarsionUnit.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppExecute.h"
#include "app/GetVerUnit.h"
#include "app/ui/ImageLists.h"
#include "platform/ui/FontAliases.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

TVarsionForm::TVarsionForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("VarsionForm"));
  setWindowTitle(Q8(u8"バージョン情報"));
  setModal(true);
  Label1 = new QLabel(Q8(u8"TARVO☆VOSK"));
  QFont title = tv::MakeFont(Q8(u8"ＭＳ Ｐ明朝"), 12);
  // A pixel size replaces the point size of 12 passed to MakeFont; the title is 16 pixels high
  // whatever the screen's resolution.
  title.setPixelSize(16);
  title.setBold(true);
  Label1->setFont(title);
  Label2 = new QLabel;
  Label2->setFont(tv::MakeFont(Q8(u8"ＭＳ ゴシック"), 9));
  Image1 = new QLabel;
  Label3 = new QLabel(Q8(u8"日本語のメールを読み書きするメールソフト"));
  Label4 = new QLabel;
  auto* Bevel2 = new QFrame;
  Bevel2->setFrameShape(QFrame::HLine);
  Bevel2->setFrameShadow(QFrame::Sunken);
  Label5 = new QLabel;
  Label5->setStyleSheet(QStringLiteral("color: blue"));
  Label6 = new QLabel;
  Label6->setStyleSheet(QStringLiteral("color: red"));
  Button_OK = new QPushButton(QStringLiteral("OK"));
  Button_OK->setDefault(true);
  auto* box = new QVBoxLayout(this);
  // The widgets were made without a parent; adding them to this dialog's layout gives them one,
  // and with it their owner. The order of the list is the order from top to bottom.
  for (QWidget* w : std::initializer_list<QWidget*>{Label1, Label2, Image1, Label3, Label4, Bevel2, Label5, Label6})
    box->addWidget(w, 0, Qt::AlignHCenter);
  box->addWidget(Button_OK, 0, Qt::AlignHCenter);
  connect(Button_OK, &QPushButton::clicked, this, [this] { Button_OKClick(); });
  // Called once, here, after the labels exist, so the version and icon are read when the box is
  // built and not at each show.
  FormShow();
}

void TVarsionForm::FormShow() {
  Label2->setText(QStringLiteral("Ver ") + tv::ToQ(GetFileVersionString(ExecutablePath())));
  const QPixmap icon = ApplicationIcon().pixmap(32, 32);
  // QIcon may return a pixmap smaller than the 32 x 32 asked for, so the label takes its fixed
  // size from the pixmap received.
  Image1->setPixmap(icon);
  Image1->setFixedSize(icon.size());
}

void TVarsionForm::Button_OKClick() { accept(); }
