// Colour picker: an owner-drawn drop-down of named colours in six groups, with a "(Custom)" entry whose colour
// is chosen in the shared colour dialog through a small button inside the box.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "platform/core/Strings.h"
#include "platform/core/WinColor.h"
#include "widgets/OwnerDrawComboBox.h"

namespace tv {
// Half-width katakana of CP932 text to full-width, merging a following voiced or semi-voiced mark into the
// characters that take it; everything else is copied as it is.
[[nodiscard]] AnsiString HankakuToZenkakuKana(const AnsiString& text);
}  // namespace tv

enum TSaveToColorFile { scfIniFile, scfRegistry };

class TColorComboBox;

// Where the shared dialog's custom colours are kept. There is no registry here: both kinds are sections of the
// program's settings file.
class TColorSaveSetting {
public:
  [[nodiscard]] TSaveToColorFile RegIni() const noexcept { return FRegIni; }
  // Resets Section to the default of the kind, as placing the picker on a form does.
  void SetRegIni(TSaveToColorFile value);
  AnsiString Section = "CustomColors";
  void Assign(const TColorSaveSetting& other) {
    FRegIni = other.FRegIni;
    Section = other.Section;
  }

private:
  TSaveToColorFile FRegIni = scfIniFile;
};

// The settings file the pickers keep their custom colours in (the program hands its own over once).
void SetColorSaveFile(const AnsiString& iniFileName);
[[nodiscard]] const AnsiString& ColorSaveFile();

struct TUserColor {
  TColor Color = 0;
  AnsiString DisplayName;  // Japanese
  AnsiString EnglishName;
};

class TColorComboBox : public TOwnerDrawComboBox {
  Q_OBJECT
public:
  enum TGroup : std::uint8_t { cgDefault, cgBasic, cgSystem, cgExtra, cgUser, cgCustom };
  struct TEntry {
    AnsiString Text;
    TColor Color = 0;
    TGroup Group = cgDefault;
    int Index = 0;  // within its group
  };

  explicit TColorComboBox(QWidget* parent = nullptr);

  [[nodiscard]] TColor Value() const;
  // A colour of a listed entry selects the earliest such entry; any other colour (or clNone) goes into
  // "(Custom)". Both announce the change.
  void SetValue(TColor value);

  [[nodiscard]] bool JapaneseText() const noexcept { return FJapaneseText; }
  void SetJapaneseText(bool value);
  [[nodiscard]] bool ZenKakuKana() const noexcept { return FZenKakuKana; }
  void SetZenKakuKana(bool value);
  [[nodiscard]] bool ShowText() const noexcept { return FShowText; }
  void SetShowText(bool value);
  [[nodiscard]] bool ShowDefaultColor() const noexcept { return FShow[cgDefault]; }
  void SetShowDefaultColor(bool value) { SetShow(cgDefault, value); }
  [[nodiscard]] bool ShowBasicColor() const noexcept { return FShow[cgBasic]; }
  void SetShowBasicColor(bool value) { SetShow(cgBasic, value); }
  [[nodiscard]] bool ShowSysColor() const noexcept { return FShow[cgSystem]; }
  void SetShowSysColor(bool value) { SetShow(cgSystem, value); }
  [[nodiscard]] bool ShowExtraColor() const noexcept { return FShow[cgExtra]; }
  void SetShowExtraColor(bool value) { SetShow(cgExtra, value); }
  [[nodiscard]] bool ShowUserColor() const noexcept { return FShow[cgUser]; }
  void SetShowUserColor(bool value) { SetShow(cgUser, value); }
  [[nodiscard]] bool ShowCustomColor() const noexcept { return FShow[cgCustom]; }
  void SetShowCustomColor(bool value) { SetShow(cgCustom, value); }
  [[nodiscard]] TColor DefaultColor() const noexcept { return FDefaultColor; }
  void SetDefaultColor(TColor value);
  [[nodiscard]] TColor CustomColor() const noexcept { return FCustomColor; }
  void SetCustomColor(TColor value);
  [[nodiscard]] bool HintIsOtherLanguage() const noexcept { return FHintIsOtherLanguage; }
  void SetHintIsOtherLanguage(bool value);
  [[nodiscard]] const std::vector<TUserColor>& Items() const noexcept { return FItems; }
  void SetItems(std::vector<TUserColor> items);

  bool CustomColorSave = false;
  TColorSaveSetting CustomColorSaveOption;

  // A widget whose background (or, with ChangeControlFont, text) colour follows Value; setting it takes that
  // colour as Value.
  [[nodiscard]] QWidget* ChangeControl() const { return FChangeControl; }
  void SetChangeControl(QWidget* control);
  [[nodiscard]] bool ChangeControlFont() const noexcept { return FChangeControlFont; }
  void SetChangeControlFont(bool value);

  [[nodiscard]] const std::vector<TEntry>& Entries() const noexcept { return FEntries; }
  // The entry's name in the language not shown; raises Exception for an index outside the entries.
  [[nodiscard]] AnsiString GetOtherName(int index) const;
  // The small button beside the arrow, shown while "(Custom)" is selected.
  [[nodiscard]] QWidget* CustomButton() const { return FButton; }
  // The button's click: runs the shared colour dialog for CustomColor.
  void ChooseCustomColor();

  void DrawItem(QPainter& painter, const QRect& rect, int index, bool selected) override;

  std::function<void(QObject* sender)> OnChange;
  std::function<void(QObject* sender)> OnClick;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void SetShow(TGroup group, bool value);
  void BuildItems();
  void Select(int index);
  void PlaceButton();
  void RefreshHint();
  void ApplyToChangeControl();
  [[nodiscard]] bool CustomSelected() const;

  bool FShow[6] = {false, true, false, false, true, true};
  bool FJapaneseText = true;
  bool FZenKakuKana = true;
  bool FShowText = true;
  bool FHintIsOtherLanguage = false;
  bool FChangeControlFont = false;
  TColor FDefaultColor = static_cast<TColor>(0x8000000Fu);  // button face
  TColor FCustomColor = clNone;
  std::vector<TUserColor> FItems;
  std::vector<TEntry> FEntries;
  QPointer<QWidget> FChangeControl;
  QWidget* FButton = nullptr;
};
