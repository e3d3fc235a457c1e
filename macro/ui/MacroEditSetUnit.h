// The macro editor's settings dialog over the section "MacroEditor": marks, margins, scroll bars, tabs, font
// and the 20 colour items.
#pragma once

#include <array>

#include <QDialog>

#include "app/EditSettings.h"
#include "platform/core/Strings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class TColorComboBox;
class TFontNameListBox;
namespace tv {
class IniFile;
}

// The fields of text that cls uses, each from text or, when missing or not convertible, from defaultText;
// the fields cls does not use stay off and black.
[[nodiscard]] TColorEntry ReadMacroColorEntry(const AnsiString& text, const AnsiString& defaultText, TColorClass cls);

struct TMacroColorRow {
  const char* Key;
  const char8_t* Caption;
  const char* Default;  // the dialog's own
  TColorClass Loaded;   // the fields the dialog loads
};
inline constexpr int kMacroColorCount = 20;
extern const std::array<TMacroColorRow, kMacroColorCount> kMacroColorRows;

// The item of section MacroEditor under a key of the table as the dialog and the editor window both read
// it: ReadMacroColorEntry over the row's default, and for an absent SelColor the selection default against
// the Ank item.
[[nodiscard]] TColorEntry ReadMacroColor(const tv::IniFile& ini, const char* key, TColorClass cls);

class TMacroEditSetForm : public QDialog {
  Q_OBJECT
public:
  TMacroEditSetForm(QWidget* owner, const AnsiString& iniFileName);

  QTabWidget* PageControl = nullptr;
  QCheckBox *CB_Kaigyo = nullptr, *CB_EOF = nullptr, *CB_DBSpace = nullptr, *CB_Space = nullptr, *CB_TAB = nullptr,
            *CB_ULine = nullptr, *CB_AutoIndent = nullptr, *CB_TabIndent = nullptr, *CB_SoftTab = nullptr;
  QSpinBox *SE_Top = nullptr, *SE_Left = nullptr, *SE_Chara = nullptr, *SE_Line = nullptr;
  QComboBox *CB_ScrollBar = nullptr, *CB_TabCount = nullptr;
  TFontNameListBox* FNLB = nullptr;
  QSlider* TB_Size = nullptr;
  QLabel* LB_Size = nullptr;
  QListWidget* LB = nullptr;
  TColorComboBox *CCB_Font = nullptr, *CCB_Back = nullptr;
  QCheckBox *CB_Bold = nullptr, *CB_Italic = nullptr, *CB_Under = nullptr;
  QPushButton *Button5 = nullptr, *BTN_Back = nullptr, *BTN_OK = nullptr, *BTN_CANCEL = nullptr, *BB_Help = nullptr;

  std::array<TColorEntry, kMacroColorCount> Colors{};

  void FormCreate();
  // Writes the 37 keys in one save and closes.
  void BTN_OKClick();
  void BTN_CANCELClick();
  void LBClick();
  void CCB_FontChange();
  void CCB_BackChange();
  void CB_BoldClick();
  void Button5Click();
  void BTN_BackClick();

private:
  [[nodiscard]] int SelectedItem() const;
  AnsiString FIniFileName;
};
