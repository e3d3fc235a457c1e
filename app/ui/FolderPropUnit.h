// The folder properties dialog: the composing defaults and keywords of one folder's (or account's)
// SetProperty.dat.
#pragma once

#include <array>

#include <QDialog>

#include "app/FolderProperty.h"
#include "platform/core/Strings.h"

class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class TTarvoVoskMainForm;
class TTextEditorEx;

class TFolderPropForm : public QDialog {
  Q_OBJECT
public:
  // Works on the main window's current folder directory, captured now: what OK writes goes there even when
  // the selection changes meanwhile.
  explicit TFolderPropForm(TTarvoVoskMainForm& main);

  QTabWidget* PC = nullptr;
  // EditorEx1..EditorEx5: 冒頭文, 返信, 署名, 拡張ﾍｯﾀﾞ, キーワード.
  std::array<TTextEditorEx*, 5> Editors{};
  QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr;
  QPushButton *BTN_ST1_SAMPLE = nullptr, *BTN_ST1_MACRO = nullptr, *Button2 = nullptr, *BTN_ST2_MACRO = nullptr,
              *BTN_ST2_MACRO2 = nullptr, *BTN_ST3_MACRO = nullptr;
  QMenu *PM = nullptr, *PM1 = nullptr, *PM2 = nullptr, *PM_ST1_MACRO = nullptr, *PM_ST2_MACRO2 = nullptr;
  QPushButton *BTN_OK = nullptr, *BTN_Cancel = nullptr;

  void FormShow();
  void BTN_OKClick();
  void BTN_CancelClick();
  // Menu items by their Tag.
  void N1Click(int tag);      // PM1 examples into EditorEx1
  void Beack1Click(int tag);  // PM2 examples into EditorEx2
  void N4Click(int tag);      // template macros into the editor of the page on show
  void N18Click(int tag);     // reply macros into EditorEx2
  void Cut1Click();
  void Copy1Click();
  void Paste1Click();
  [[nodiscard]] const AnsiString& FolderDir() const { return FDir; }

private:
  void Insert(TTextEditorEx* editor, const AnsiString& text);

  TTarvoVoskMainForm& FMain;
  AnsiString FDir;
};
