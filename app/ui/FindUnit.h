// The extraction dialog: moves the mails of the shown folder whose body text holds a text into 検索フォルダ.
#pragma once

#include <QDialog>

#include "app/MailExtract.h"
#include "platform/core/Strings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TFindForm : public QDialog {
  Q_OBJECT
public:
  // Works on the account and folder directory given now.
  TFindForm(const TAppData& appData, AnsiString account, AnsiString folderDir, QWidget* parent = nullptr);

  QLabel* LB_STRING = nullptr;
  QLineEdit* EDIT_STRING = nullptr;
  QCheckBox* CB_ADD = nullptr;
  QPushButton *BTN_OK = nullptr, *BTN_CANCEL = nullptr, *BB_Help = nullptr;

  void BTN_OKClick();
  void BTN_CANCELClick();
  void BB_HelpClick();
  // Gets each mail looked at while the extraction runs.
  TProgress OnProgress;
  // What the last run did.
  [[nodiscard]] const TExtractResult& LastResult() const { return FResult; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  const TAppData& FAppData;
  AnsiString FAccount;
  AnsiString FFolderDir;
  TExtractResult FResult;
};
