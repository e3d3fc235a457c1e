// The attachment list "添付ファイル" of one compose window: additions and removals apply to its list at once.
#pragma once

#include <functional>
#include <vector>

#include <QDialog>

#include "platform/core/Strings.h"

class QPushButton;
class QTreeWidget;

class TAttachForm : public QDialog {
  Q_OBJECT
public:
  // files: the window's AttachFiles; setPanel4 sets its status panel 4 on OK.
  TAttachForm(QWidget* owner, std::vector<AnsiString>& files, std::function<void(const QString&)> setPanel4);

  QTreeWidget* ListView1 = nullptr;
  QPushButton *BTN_OK = nullptr, *BTN_ADD = nullptr, *BTN_DEL = nullptr, *BB_Help = nullptr;

  void FormShow();
  void BTN_ADDClick();
  void BTN_DELClick();
  void BTN_OKClick();
  // Appends a chosen file (UTF-16 as the file dialog gives it); a name without a CP932 spelling is refused
  // with a message and nothing is added.
  void AddFile(const QString& path);

private:
  void Rebuild();
  std::vector<AnsiString>& FFiles;
  std::function<void(const QString&)> FSetPanel4;
};
