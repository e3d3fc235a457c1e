// The external-editor settings "外部エディター設定" and the encoding settings "エンコード設定": settings-file
// keys only, written on OK.
#pragma once

#include <QDialog>

// Two dialogs with one pattern: the constructor loads the fields from the TAppData it is given,
// and the OK handler writes them back and accepts. Each dialog keeps just a reference to that
// TAppData, which must therefore outlive it.
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TAppData;
class TFilePathEdit;

class TExtraEditerForm : public QDialog {
  Q_OBJECT
public:
  TExtraEditerForm(QWidget* owner, const TAppData& appData);

  TFilePathEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QPushButton *OkBtn = nullptr, *CancelBtn = nullptr, *BB_Help = nullptr;

  void OkBtnClick();

private:
  const TAppData& FAppData;
};

class TEncodeForm : public QDialog {
  Q_OBJECT
public:
  TEncodeForm(QWidget* owner, const TAppData& appData);

  QComboBox *CB_ATTACH = nullptr, *CB_Encode = nullptr;
  QPushButton *BTN_OK = nullptr, *BTN_Cancel = nullptr;

  void BTN_OKClick();

private:
  const TAppData& FAppData;
};
