// The About box: the program's title, its file version and its icon.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TVarsionForm : public QDialog {
  Q_OBJECT
public:
  explicit TVarsionForm(QWidget* owner);

  QLabel *Label1 = nullptr, *Label2 = nullptr, *Image1 = nullptr, *Label3 = nullptr, *Label4 = nullptr,
         *Label5 = nullptr, *Label6 = nullptr;
  QPushButton* Button_OK = nullptr;

  void FormShow();
  void Button_OKClick();

protected:
  void showEvent(QShowEvent* event) override;
};
