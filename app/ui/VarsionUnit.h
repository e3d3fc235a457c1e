// The About box.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TVarsionForm : public QDialog {
  Q_OBJECT
public:
  explicit TVarsionForm(QWidget* parent = nullptr);

  // Created in the constructor and owned by the dialog through its layout; they must not be
  // deleted separately.
  QLabel *Label1 = nullptr, *Label2 = nullptr, *Image1 = nullptr, *Label3 = nullptr, *Label4 = nullptr,
         *Label5 = nullptr, *Label6 = nullptr;
  QPushButton* Button_OK = nullptr;

  void FormShow();
  void Button_OKClick();
};
