// The viewer settings dialog "メッセージビューの設定": sections ViewSetting and AttachView; OK writes them
// and has the viewers take them at once.
#pragma once

#include <array>
#include <functional>

#include <QDialog>

#include "app/ViewSettings.h"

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

class TViewSetForm : public QDialog {
  Q_OBJECT
public:
  // onApplied runs after OK has written the settings (the owner reapplies ViewSetting to its viewers).
  TViewSetForm(QWidget* owner, const TAppData& appData, std::function<void()> onApplied);

  QTabWidget* PC = nullptr;
  QWidget *TS_1 = nullptr, *TS_5 = nullptr, *TS_3 = nullptr, *TS_4 = nullptr, *TS_2 = nullptr, *TS_6 = nullptr,
          *TS_7 = nullptr;
  // 表示
  QCheckBox *CB_RET = nullptr, *CB_EOF = nullptr, *CB_DBSpace = nullptr, *CB_Space = nullptr, *CB_TAB = nullptr,
            *CB_UnderLine = nullptr, *CB_WrapLine = nullptr;
  QSpinBox *SE_Top = nullptr, *SE_Left = nullptr, *SE_Chara = nullptr, *SE_Line = nullptr;
  QComboBox *CB_ScrollBar = nullptr, *CB_STEP = nullptr;
  // ガイド
  QCheckBox *CB_Ruler = nullptr, *CB_RulerEdge = nullptr, *CB_LeftBar = nullptr, *CB_LeftBarEdge = nullptr,
            *CB_ZeroBase = nullptr, *CB_ZeroLead = nullptr;
  QButtonGroup *RG_RulerGuage = nullptr, *RG_LeftBarNumberMode = nullptr;
  QLineEdit* ME_LeftBarColumn = nullptr;
  // フォント
  TFontNameListBox* FNLB = nullptr;
  QSlider* TB_Size = nullptr;
  QLabel* LB_Size = nullptr;
  // 禁則処理
  QCheckBox *CB_SpellWord = nullptr, *CB_RetWrap = nullptr, *CB_Punctuation = nullptr, *CB_WordWrap = nullptr;
  QLineEdit *ED_Punctation = nullptr, *ED_LeadStr = nullptr, *ED_FollowStr = nullptr;
  QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr;
  QSpinBox* SE_WrapByte = nullptr;
  // 色
  QListWidget* LB = nullptr;
  TColorComboBox *CCB_Font = nullptr, *CCB_Back = nullptr;
  QCheckBox *CB_Bold = nullptr, *CB_Italic = nullptr, *CB_Under = nullptr;
  QPushButton *Button5 = nullptr, *BTN_Back = nullptr;
  // 添付1, 添付2
  QSpinBox *SE_Width = nullptr, *SE_Height = nullptr;
  QButtonGroup* RadioGroup1 = nullptr;
  std::array<QCheckBox*, 8> CheckBoxes{};  // CheckBox1 .. CheckBox8
  QLineEdit *Edit1 = nullptr, *Edit2 = nullptr;
  QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr;
  TFilePathEdit* FilePathEdit1 = nullptr;
  QPushButton *OkBtn = nullptr, *CancelBtn = nullptr;

  // The 35 colour entries while the dialog is open, indexed like LB.
  std::array<TColorEntry, kColorEntryCount> Colors{};

  void FormCreate();
  void LBClick();
  void CCB_FontChange();
  void CCB_BackChange();
  void StyleBoxClick();
  void Button5Click();
  void BTN_BackClick();
  void TB_SizeChange();
  void RadioButtonClick();
  void OkBtnClick();
  void CancelBtnClick();

private:
  [[nodiscard]] int SelectedItem() const;
  [[nodiscard]] TViewSettings Gather() const;
  const TAppData& FAppData;
  std::function<void()> FOnApplied;
};
