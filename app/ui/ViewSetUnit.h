// The viewer settings dialog "メッセージビューの設定": sections ViewSetting and AttachView; OK writes them
// and has the viewers take them at once.
#pragma once

#include <array>
#include <functional>

#include <QDialog>

#include "app/ViewSettings.h"
#include "app/ui/EditorSettingsPages.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class TColorComboBox;
class TFilePathEdit;
class TFontNameListBox;

class TViewSetForm : public QDialog, public TEditorSettingsPages {
  Q_OBJECT
public:
  // onApplied runs after OK has written the settings (the owner reapplies ViewSetting to its viewers).
  TViewSetForm(QWidget* owner, const TAppData& appData, std::function<void()> onApplied);

  QWidget *TS_6 = nullptr, *TS_7 = nullptr;
  // 添付1, 添付2
  QSpinBox *SE_Width = nullptr, *SE_Height = nullptr;
  QButtonGroup* RadioGroup1 = nullptr;
  std::array<QCheckBox*, 8> CheckBoxes{};  // CheckBox1 .. CheckBox8
  QLineEdit *Edit1 = nullptr, *Edit2 = nullptr;
  QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr;
  TFilePathEdit* FilePathEdit1 = nullptr;
  QPushButton *OkBtn = nullptr, *CancelBtn = nullptr;

  void FormCreate();
  void RadioButtonClick();
  void OkBtnClick();
  void CancelBtnClick();

private:
  [[nodiscard]] TViewSettings Gather() const;
  const TAppData& FAppData;
  std::function<void()> FOnApplied;
};
