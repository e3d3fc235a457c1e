#include "app/ui/VarsionUnit.h"

#include <QApplication>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/GetVerUnit.h"
#include "platform/core/Files.h"
#include "platform/ui/FontAliases.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

TVarsionForm::TVarsionForm(QWidget* owner) : QDialog(owner) {
  setObjectName("VarsionForm");
  setWindowTitle(Q8(u8"バージョン情報"));
  Label1 = new QLabel(Q8(u8"TARVO☆VOSK"));
  QFont title = tv::MakeFont(Q8(u8"ＭＳ Ｐ明朝"), 12);
  title.setPixelSize(16);
  title.setBold(true);
  Label1->setFont(title);
  Label2 = new QLabel;
  Label2->setFont(tv::MakeFont(Q8(u8"ＭＳ ゴシック"), 9));
  Image1 = new QLabel;
  Label3 = new QLabel(Q8(u8"電子メールクライアント"));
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
  auto* layout = new QVBoxLayout(this);
  for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2), static_cast<QWidget*>(Image1),
                     static_cast<QWidget*>(Label3), static_cast<QWidget*>(Label4), static_cast<QWidget*>(Bevel2),
                     static_cast<QWidget*>(Label5), static_cast<QWidget*>(Label6)})
    layout->addWidget(w, 0, Qt::AlignHCenter);
  layout->addWidget(Button_OK, 0, Qt::AlignHCenter);
  // Texts left empty take no room.
  for (QLabel* l : {Label4, Label5, Label6}) l->setVisible(false);
  connect(Button_OK, &QPushButton::clicked, this, [this] { Button_OKClick(); });
}

void TVarsionForm::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void TVarsionForm::FormShow() {
  Label2->setText(QStringLiteral("Ver ") +
                  tv::ToQ(GetFileVersionString(tv::FromSystemPath(QCoreApplication::applicationFilePath().toStdString()))));
  // The program's built-in icon; the application's when the icons are not linked in.
  QIcon appIcon(QStringLiteral(":/icons/tarvo-32.png"));
  if (appIcon.pixmap(32, 32).isNull()) appIcon = QApplication::windowIcon();
  const QPixmap icon = appIcon.pixmap(32, 32);
  Image1->setPixmap(icon);
  Image1->setFixedSize(icon.size());
}

void TVarsionForm::Button_OKClick() { accept(); }
