// Font-name pickers: the program-wide font list with its kind flags, and the drop-down and list box that show
// it filtered by kind and by name.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include <QListWidget>
#include <QPointer>

#include "platform/core/Strings.h"
#include "widgets/OwnerDrawComboBox.h"

enum TFontNameFilter : unsigned {
  fnfDevice, fnfVector, fnfRaster, fnfTrueType, fnfPrinter, fnfSymbolFont, fnfJapanese, fnfFixedPitch, fnfLyingFont
};

class TFontNameFilters {
public:
  constexpr TFontNameFilters() = default;
  constexpr TFontNameFilters(std::initializer_list<TFontNameFilter> kinds) {
    for (TFontNameFilter k : kinds) bits_ |= 1u << k;
  }
  [[nodiscard]] static constexpr TFontNameFilters FromBits(unsigned bits) {
    TFontNameFilters s;
    s.bits_ = bits & 0x1FFu;
    return s;
  }
  [[nodiscard]] constexpr unsigned Bits() const noexcept { return bits_; }
  [[nodiscard]] constexpr bool Contains(TFontNameFilter k) const noexcept { return (bits_ >> k) & 1u; }
  [[nodiscard]] constexpr bool Empty() const noexcept { return bits_ == 0; }
  constexpr TFontNameFilters& Include(TFontNameFilter k) noexcept { bits_ |= 1u << k; return *this; }
  constexpr TFontNameFilters& Exclude(TFontNameFilter k) noexcept { bits_ &= ~(1u << k); return *this; }
  [[nodiscard]] friend constexpr TFontNameFilters operator&(TFontNameFilters a, TFontNameFilters b) {
    return FromBits(a.bits_ & b.bits_);
  }
  [[nodiscard]] friend constexpr TFontNameFilters operator|(TFontNameFilters a, TFontNameFilters b) {
    return FromBits(a.bits_ | b.bits_);
  }
  [[nodiscard]] friend constexpr TFontNameFilters operator-(TFontNameFilters a, TFontNameFilters b) {
    return FromBits(a.bits_ & ~b.bits_);
  }
  friend constexpr bool operator==(TFontNameFilters, TFontNameFilters) = default;

private:
  unsigned bits_ = 0;
};

inline constexpr TFontNameFilters kFontTypeKinds{fnfDevice, fnfVector, fnfRaster, fnfTrueType};

enum TFontIconPriority { fipTrueType, fipPrinter };

// Flag word of a listed font.
namespace FontFlag {
inline constexpr std::uint32_t Raster = 1, Device = 2, TrueType = 4;
inline constexpr std::uint32_t Vector = 512, FixedPitch = 1024, PrinterOnly = 2048, OnPrinter = 0x80000000u;
[[nodiscard]] constexpr std::uint32_t CharSet(int charSet) { return (static_cast<std::uint32_t>(charSet) & 0xFFu) << 16; }
}  // namespace FontFlag

struct TFontEntry {
  AnsiString Name;  // CP932
  std::uint32_t Flags = 0;
};

// One face as a font enumeration reports it.
struct TEnumFont {
  AnsiString Name;
  int FontType = 0;  // 1 raster, 2 device, 4 TrueType, 0 other
  int CharSet = 0;
  bool VariablePitch = true;
  bool VectorFamily = false;
};

// Merges the screen's faces (a name reported again for another character set counts once) and, when there is a
// printer, its faces into one list sorted by name without regard to case.
[[nodiscard]] std::vector<TFontEntry> BuildFontList(const std::vector<TEnumFont>& screen,
                                                   const std::vector<TEnumFont>* printer = nullptr);
// The installed faces (fontconfig through Qt): scalable faces count as TrueType, bitmap-only ones as raster.
[[nodiscard]] std::vector<TEnumFont> EnumerateScreenFonts();
// The list every picker shows, built once on first use.
[[nodiscard]] const std::vector<TFontEntry>& ProgramFontList();
// Replaces the program-wide list (tests); pickers made afterwards show it.
void SetProgramFontList(std::vector<TFontEntry> list);
// The kinds of an entry; printer-only entries keep fnfPrinter only through the caller's rule.
[[nodiscard]] TFontNameFilters FontKinds(const TFontEntry& entry);

// What the two pickers share: properties, rows, the row filter and the row painter.
class TFontNamePicker {
public:
  virtual ~TFontNamePicker() = default;

  [[nodiscard]] TFontNameFilters CollectFilters() const noexcept { return FCollectFilters; }
  void SetCollectFilters(TFontNameFilters value);
  [[nodiscard]] TFontNameFilters ExclusiveFilters() const noexcept { return FExclusiveFilters; }
  // Holds at most one of the four type kinds: a newly added one replaces the others.
  void SetExclusiveFilters(TFontNameFilters value);
  // The selected name; empty when no row is selected.
  [[nodiscard]] AnsiString Value() const;
  // A listed name (any case) selects its row; a name that is not listed is kept as an extra first row, drawn
  // in its alias face, without announcing anything, so that storing the settings again never loses it; an
  // empty name selects the first row. A row change is announced. Only a Value set here drops the kept row.
  void SetValue(const AnsiString& name);
  [[nodiscard]] bool IconVisible() const noexcept { return FIconVisible; }
  void SetIconVisible(bool value);
  [[nodiscard]] bool TextFontFace() const noexcept { return FTextFontFace; }
  void SetTextFontFace(bool value);
  [[nodiscard]] TFontIconPriority IconPriority() const noexcept { return FIconPriority; }
  void SetIconPriority(TFontIconPriority value);
  // The two name lists stay disjoint: names given to one leave the other.
  [[nodiscard]] const std::vector<AnsiString>& VisibleFontNames() const noexcept { return FVisibleFontNames; }
  void SetVisibleFontNames(std::vector<AnsiString> names);
  [[nodiscard]] const std::vector<AnsiString>& InvisibleFontNames() const noexcept { return FInvisibleFontNames; }
  void SetInvisibleFontNames(std::vector<AnsiString> names);
  // A widget whose font family follows Value; setting it takes its family as Value.
  [[nodiscard]] QWidget* ChangeControl() const { return FChangeControl; }
  void SetChangeControl(QWidget* control);

  [[nodiscard]] int RowCount() const noexcept { return static_cast<int>(FRows.size()); }
  [[nodiscard]] const AnsiString& RowName(int row) const { return FRows.at(static_cast<std::size_t>(row)).Name; }

protected:
  struct Row {
    AnsiString Name;
    std::uint32_t Flags = 0;
    bool Kept = false;  // a Value that names no listed font
  };
  // The widget's side: show the rows, select one quietly, fire the change event, repaint.
  virtual void ShowRows() = 0;
  [[nodiscard]] virtual int CurrentRow() const = 0;
  virtual void SelectRow(int row) = 0;
  virtual void FireChange() = 0;
  virtual void Repaint() = 0;
  [[nodiscard]] virtual QWidget* Widget() = 0;

  void Rebuild();
  // The user picked a row (already current in the widget).
  void UserChose();
  void DrawRow(QPainter& painter, const QRect& rect, int row, const QPalette& palette, bool enabled) const;

  std::vector<Row> FRows;

private:
  void Announce();
  void DropKeptRow();

  TFontNameFilters FCollectFilters = TFontNameFilters::FromBits(0x1FFu).Exclude(fnfLyingFont);
  TFontNameFilters FExclusiveFilters;
  bool FIconVisible = true;
  bool FTextFontFace = false;
  TFontIconPriority FIconPriority = fipTrueType;
  std::vector<AnsiString> FVisibleFontNames;
  std::vector<AnsiString> FInvisibleFontNames;
  QPointer<QWidget> FChangeControl;
};

class TFontNameComboBox : public TOwnerDrawComboBox, public TFontNamePicker {
  Q_OBJECT
public:
  explicit TFontNameComboBox(QWidget* parent = nullptr);
  void DrawItem(QPainter& painter, const QRect& rect, int index, bool selected) override;

  std::function<void(QObject* sender)> OnChange;
  std::function<void(QObject* sender)> OnClick;

protected:
  void ShowRows() override;
  [[nodiscard]] int CurrentRow() const override { return currentIndex(); }
  void SelectRow(int row) override;
  void FireChange() override;
  void Repaint() override { update(); }
  [[nodiscard]] QWidget* Widget() override { return this; }
};

class TFontNameListBox : public QListWidget, public TFontNamePicker {
  Q_OBJECT
public:
  explicit TFontNameListBox(QWidget* parent = nullptr);

  std::function<void(QObject* sender)> OnClick;

protected:
  void ShowRows() override;
  [[nodiscard]] int CurrentRow() const override { return currentRow(); }
  void SelectRow(int row) override;
  void FireChange() override;
  void Repaint() override { viewport()->update(); }
  [[nodiscard]] QWidget* Widget() override { return this; }
  void changeEvent(QEvent* event) override;

private:
  friend class FontListDelegate;
  bool FQuiet = false;
};
