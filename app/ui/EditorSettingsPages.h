// The five editor pages that the viewer and compose editor settings dialogs share: 表示, ガイド, フォント,
// 禁則処理 and 色, with the working table of the 35 colour entries.
#pragma once

#include <array>

#include "app/EditSettings.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QWidget;
class TColorComboBox;
class TFontNameListBox;

struct TEditorPagesOptions {
  // The note on pages 表示 and ガイド (empty: none).
  const char8_t* PageNote = nullptr;
  // The three caret boxes on page 表示 (AutoIndent, TabIndent, SoftTab).
  bool CaretBoxes = false;
  // How many entries, from the first, the unify buttons change.
  int UnifyCount = kColorEntryCount;
  // List captions of the bracket items 16-20 (null: the table's).
  std::array<const char8_t*, 5> BracketCaptions{};
};

class TEditorSettingsPages {
public:
  // Makes the page control in dialog and the five pages in it.
  TEditorSettingsPages(QWidget* dialog, const TEditorPagesOptions& options);
  // The dialog deletes the widgets after this part is gone: their handlers are cut first.
  ~TEditorSettingsPages();
  TEditorSettingsPages(const TEditorSettingsPages&) = delete;
  TEditorSettingsPages& operator=(const TEditorSettingsPages&) = delete;

  QTabWidget* PC = nullptr;
  QWidget *TS_1 = nullptr, *TS_5 = nullptr, *TS_3 = nullptr, *TS_4 = nullptr, *TS_2 = nullptr;
  // 表示
  QCheckBox *CB_RET = nullptr, *CB_EOF = nullptr, *CB_DBSpace = nullptr, *CB_Space = nullptr, *CB_TAB = nullptr,
            *CB_UnderLine = nullptr, *CB_WrapLine = nullptr;
  QCheckBox *CB_AutoIndent = nullptr, *CB_TabIndent = nullptr, *CB_SoftTab = nullptr;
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

  // The 35 colour entries while the dialog is open, indexed like LB.
  std::array<TColorEntry, kColorEntryCount> Colors{};

  // Puts values into the controls and the working table; no list item is selected, page 1 shows.
  void ShowValues(const TEditorKeyValues& values);
  // The controls' values (fields the pages do not show keep what values holds).
  void GatherValues(TEditorKeyValues& values) const;
  // Shows page ガイド with the focus on the one-digit field (the field that can fail a save).
  void FocusLeftBarColumn();
  // Before a save: the character boxes of 禁則処理 hold only what the settings file (CP932) keeps as it is, or
  // the user, asked, lets the rest be replaced.
  [[nodiscard]] bool AgreeToStoreTexts(QWidget* parent) const;

  void LBClick();
  void CCB_FontChange();
  void CCB_BackChange();
  void StyleBoxClick();
  void Button5Click();
  void BTN_BackClick();
  void TB_SizeChange();

private:
  [[nodiscard]] int SelectedItem() const;
  TEditorPagesOptions FOptions;
};
