// The extension-header editor "拡張ヘッダフィールド" of one compose window: one header per line.
#pragma once

#include <functional>
#include <vector>

#include <QDialog>

#include "platform/core/Strings.h"

class QPushButton;
class TTextEditorEx;

class TXHeaderForm : public QDialog {
public:
  // lines: the window's XHeaderLines; setPanel6 sets its status panel 6 on OK.
  TXHeaderForm(QWidget* owner, std::vector<AnsiString>& lines, std::function<void(const QString&)> setPanel6);

  TTextEditorEx* TTextEditor = nullptr;
  QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *BB_Help = nullptr;

  void OKBtnClick();

private:
  std::vector<AnsiString>& FLines;
  std::function<void(const QString&)> FSetPanel6;
};
