// The header pane settings dialog "メッセージヘッダの表示設定": field list, font, size and seven colours of
// section Header; OK writes them and refills the pane.
#pragma once

#include <array>

#include <QDialog>

#include "platform/core/WinColor.h"

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class TColorComboBox;
class TFontNameComboBox;
class TTarvoVoskMainForm;

class THeadSelectForm : public QDialog {
  Q_OBJECT
public:
  explicit THeadSelectForm(TTarvoVoskMainForm& owner);

  QListWidget* ListBox1 = nullptr;
  TColorComboBox* ColorComboBox1 = nullptr;
  TFontNameComboBox* FontBox1 = nullptr;
  QSpinBox* SpinEdit2 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* BB_Help = nullptr;

  void FormShow();
  void ListBox1Click();
  void ColorComboBox1Change();
  void Button1Click();
  void Button2Click();
  void BB_HelpClick();

  // The colours of FontColor, Field, BgColor1 .. BgColor5 while the dialog is open.
  std::array<TColor, 7> Colors{};

private:
  TTarvoVoskMainForm& FOwner;
};
