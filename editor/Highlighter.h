// Highlighter framework: colour entries, bracket pairs, reserved words and the row parser base.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "editor/EditorClasses.h"
#include "editor/RowAttributeUnit.h"
#include "platform/core/WinColor.h"

// Windows colour values (TColor); clNone means "the editor's own colour".
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNavy = 0x800000;

enum TFontStyle : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = std::uint8_t;  // or-ed TFontStyle bits

class THighlighterColor : public TNotifyPersistent {
public:
  [[nodiscard]] TColor BkColor() const noexcept { return FBkColor; }
  [[nodiscard]] TColor Color() const noexcept { return FColor; }
  [[nodiscard]] TFontStyles Style() const noexcept { return FStyle; }
  void SetBkColor(TColor Value);
  void SetColor(TColor Value);
  void SetStyle(TFontStyles Value);
  void Assign(const THighlighterColor& Source);

private:
  TColor FBkColor = clNone;
  TColor FColor = clNone;
  TFontStyles FStyle = 0;
};

class THighlighterColorItem {
public:
  THighlighterColorItem() = default;
  THighlighterColorItem(const THighlighterColorItem&) = delete;
  THighlighterColorItem& operator=(const THighlighterColorItem&) = delete;
  virtual ~THighlighterColorItem() = default;
  void SetItemColor(const THighlighterColor& Value) { ItemColor.Assign(Value); }
  virtual void Assign(const THighlighterColorItem& Source) { ItemColor.Assign(Source.ItemColor); }
  THighlighterColor ItemColor;
};

class THighlighterBracketItem : public THighlighterColorItem {
public:
  void Assign(const THighlighterColorItem& Source) override;
  void SetLeftBracket(AnsiString Value);
  void SetRightBracket(AnsiString Value);
  [[nodiscard]] const AnsiString& LeftBracket() const noexcept { return FLeftBracket; }
  [[nodiscard]] const AnsiString& RightBracket() const noexcept { return FRightBracket; }
  std::function<void()> OnItemChange;  // set by the owning collection

private:
  AnsiString FLeftBracket, FRightBracket;
};

// At most 14 items: the row list keeps a bracket index in 4 bits.
class THighlighterBracketCollection : public TNotifyCollection {
public:
  static constexpr std::int32_t MaxItems = 14;
  THighlighterBracketCollection() = default;
  // Raises beyond MaxItems; the collection is unchanged then.
  THighlighterBracketItem& Add();
  THighlighterBracketItem& Add(const AnsiString& Left, const AnsiString& Right);
  void Delete(std::int32_t Index);
  void Clear();
  void Assign(const THighlighterBracketCollection& Source);
  [[nodiscard]] std::int32_t Count() const noexcept { return static_cast<std::int32_t>(FItems.size()); }
  [[nodiscard]] THighlighterBracketItem& Items(std::int32_t Index) { return *FItems.at(static_cast<std::size_t>(Index)); }
  [[nodiscard]] const THighlighterBracketItem& Items(std::int32_t Index) const {
    return *FItems.at(static_cast<std::size_t>(Index));
  }

protected:
  // Descendants make their own item type.
  virtual std::unique_ptr<THighlighterBracketItem> NewItem() { return std::make_unique<THighlighterBracketItem>(); }

private:
  std::vector<std::unique_ptr<THighlighterBracketItem>> FItems;
};

class THighlighterParser;

// One colour entry of a highlighter with the name under which settings and the colour walks know it.
struct THighlighterColorEntry {
  AnsiString Name;
  THighlighterColor* Color;
};

// Set of token kinds.
using TTokenKinds = std::bitset<256>;

// A pluggable lexer: colours, brackets and reserved words of one kind of text, and its parser.
// Make one with THighlighter::Create<T>() so the construction hooks reach the descendant.
class THighlighter : public TFileExtComponent {
public:
  template <class T, class... Args>
  [[nodiscard]] static std::unique_ptr<T> Create(Args&&... args) {
    auto h = std::make_unique<T>(std::forward<Args>(args)...);
    h->Init();
    return h;
  }
  ~THighlighter() override;

  [[nodiscard]] THighlighterBracketCollection& Brackets() { return *FBrackets; }
  [[nodiscard]] const THighlighterBracketCollection& Brackets() const { return *FBrackets; }
  void SetBrackets(const THighlighterBracketCollection& Value) { FBrackets->Assign(Value); }
  [[nodiscard]] THighlighterColor& Reserve() { return *FReserve; }
  void SetReserve(const THighlighterColor& Value) { FReserve->Assign(Value); }
  [[nodiscard]] const TSortedStringList& ReserveWordList() const { return FReserveWordList; }
  void SetReserveWordList(const TSortedStringList& Value);
  // Listeners (the editors) that hear every change of a colour, the brackets or the reserved words.
  [[nodiscard]] TNotifyEventList& NotifyList() { return *FNotifyList; }

  // The parser of this highlighter, ready to run.
  [[nodiscard]] virtual std::unique_ptr<THighlighterParser> CreateParser() = 0;

  // Every colour entry reachable from the highlighter's published properties, bracket colours included.
  virtual void EnumHighlighterColors(std::vector<THighlighterColorEntry>& List);
  // Sets BkColor (Mask bit 1), Color (bit 2) and Style (bit 4) of every entry from Source.
  void SetAllHighlighterColors(const std::vector<THighlighterColorEntry>& Entries, const THighlighterColor& Source,
                               std::int32_t Mask);
  void SetAllHighlighterColors(const THighlighterColor& Source, std::int32_t Mask);
  // True when any entry has fsItalic.
  [[nodiscard]] bool HasItalicFontStyle(const std::vector<THighlighterColorEntry>& Entries);
  [[nodiscard]] bool HasItalicFontStyle();

protected:
  THighlighter() = default;
  void Init();
  [[nodiscard]] virtual std::unique_ptr<THighlighterColor> CreateHighlighterColor();
  virtual void CreateHighlighterColors();
  [[nodiscard]] virtual std::unique_ptr<THighlighterBracketCollection> CreateBrackets();
  virtual void InitBracketItems() {}
  virtual void InitHighlighter() {}
  virtual void HasItalicProc(const THighlighterColorEntry& Entry);
  virtual void SetHighlighterColorProc(const THighlighterColorEntry& Entry, const THighlighterColor& Source,
                                       std::int32_t Mask);

  bool FHasItalic = false;

private:
  std::unique_ptr<TNotifyEventList> FNotifyList;
  std::unique_ptr<THighlighterBracketCollection> FBrackets;
  std::unique_ptr<THighlighterColor> FReserve;
  TSortedStringList FReserveWordList;
  bool FInitialized = false;
};

// Cuts one row at a time into (kind, position, length) tokens; made for one re-parse or one paint.
// Make one with THighlighterParser::Create<T>(highlighter) so the method tables reach the descendant.
class THighlighterParser {
public:
  using TProc = void (THighlighterParser::*)();

  template <class T>
  [[nodiscard]] static std::unique_ptr<T> Create(THighlighter* Highlighter) {
    auto p = std::make_unique<T>(Highlighter);
    p->InitTables();
    return p;
  }
  explicit THighlighterParser(THighlighter* Highlighter);
  THighlighterParser(const THighlighterParser&) = delete;
  THighlighterParser& operator=(const THighlighterParser&) = delete;
  virtual ~THighlighterParser() = default;

  // Starts a row: Buffer is the row text (with the next row appended for a wrapped row), Data its start state.
  virtual void NewData(std::string_view Buffer, const TRowAttributeData& Data);
  // Turns Data, the start state of row Index of Strings, into the start state of row Index + 1.
  virtual void RowEndState(const TRowAttributeStringList& Strings, TRowIndex Index, TRowAttributeData& Data);
  // Scans one token and returns its kind; 0 at the end of the row.
  virtual std::uint8_t NextToken();
  // The colour entry of the current token, or null for the editor's own colours.
  [[nodiscard]] virtual THighlighterColor* TokenToHighlighterColor() = 0;

  // 0-based position of the current token in the buffer, its length and bytes.
  [[nodiscard]] std::int32_t SourcePos() const noexcept { return static_cast<std::int32_t>(FTokenPos); }
  [[nodiscard]] std::int32_t TokenLength() const noexcept { return static_cast<std::int32_t>(FRun - FTokenPos); }
  [[nodiscard]] AnsiString TokenString() const { return FText.substr(FTokenPos, FRun - FTokenPos); }

  THighlighter* Highlighter;
  std::uint8_t Token = 0;
  std::int32_t BracketIndex = -1;
  std::int32_t DrawBracketIndex = -2;
  std::uint8_t WrappedTokenKind = 0;
  std::int32_t WrappedByteCount = 0;
  std::uint8_t RowAttribute = 0;
  std::uint8_t StateBits = 0;
  std::int32_t StateValue1 = 0;
  std::int32_t StateValue2 = 0;
  std::uint8_t StateByte = 0;
  AnsiString StateString;

protected:
  // Descendants call the base first, then overwrite entries.
  virtual void InitMethodTable();
  virtual void SkipBlanks();
  [[nodiscard]] virtual bool IsReserveWord();
  [[nodiscard]] virtual bool IsBracket();
  virtual void BracketProc();
  [[nodiscard]] virtual bool IsMailAddress();
  virtual void MailProc();
  [[nodiscard]] virtual bool IsUrl();
  virtual void UrlProc();
  virtual void ReserveWordProc();
  virtual void NullProc();
  virtual void TabProc();
  virtual void LFProc();
  virtual void CRProc();
  virtual void CommentProc();
  virtual void HexProc();
  virtual void NumberProc();
  virtual void IdentProc();
  virtual void DBSymbolProc();
  virtual void DBCharProc();
  virtual void KanjiProc();
  virtual void KanaSymbolProc();
  virtual void KanaProc();
  virtual void SymbolProc();
  virtual void SingleQuotationProc();
  virtual void DoubleQuotationProc();
  virtual void WrappedTokenProc();
  virtual void NormalTokenProc();
  virtual void CheckReserveWord(std::uint8_t& Kind);
  // Kinds whose continuation on the next row is rescanned rather than counted.
  virtual void RescanTokenKinds(TTokenKinds& Kinds);
  // Kinds that, once carried into a row, cover the whole row.
  virtual void RowSpanTokenKinds(TTokenKinds& Kinds);

  // Byte at the scan pointer (+ Offset); the buffer ends with a NUL, never read past it.
  [[nodiscard]] unsigned char Peek(std::size_t Offset = 0) const noexcept {
    const std::size_t i = FRun + Offset;
    return i < FText.size() ? static_cast<unsigned char>(FText[i]) : 0;
  }
  [[nodiscard]] bool AtRowEnd() const noexcept {
    const unsigned char b = Peek();
    return b == 0 || b == '\r' || b == '\n';
  }
  // Moves the scan pointer on by N bytes, never past the end of the buffer.
  void Skip(std::size_t N) noexcept { FRun = std::min(FRun + N, FText.size()); }
  // Steps over one character: a lead byte takes its trail unless the row ends there.
  void SkipChar() noexcept;
  [[nodiscard]] bool MatchAt(std::string_view S) const noexcept {
    return !S.empty() && FText.compare(FRun, S.size(), S) == 0;
  }
  void CallMethod(unsigned char Byte) { (this->*MethodTable[Byte])(); }
  void CallTokenKindMethod(std::uint8_t Kind) { (this->*TokenKindMethodTable[Kind])(); }
  [[nodiscard]] bool Continued() const noexcept { return FContinued; }

  std::array<TProc, 256> MethodTable{};
  std::array<TProc, 256> TokenKindMethodTable{};
  TTokenKinds FRescanKinds, FRowSpanKinds;
  AnsiString FText;
  std::size_t FRun = 0;       // scan pointer
  std::size_t FTokenPos = 0;  // token start
  bool FContinued = false;

private:
  void InitTables();
  // Mail-address memo of the current run of mail characters, so a long run is walked once.
  std::size_t FMailRunFrom = 0, FMailRunEnd = 0, FMailAt = 0, FMailDot = 0;
  bool FMailRunValid = false;
};

[[nodiscard]] bool IsMailChar(unsigned char b) noexcept;
[[nodiscard]] bool IsUrlChar(unsigned char b) noexcept;
