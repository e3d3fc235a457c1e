// The one reader of macro program text: byte tokens of CP932 text, without types or symbols. A text is
// tokenised once into a TTokenText; a scanner walks its tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/Strings.h"

struct TVarStatus;
struct TFuncStatus;

// A token's place in the program: its index among the tokens of the joined program text. Every text the
// interpreter cuts out is a run of consecutive program tokens, so a text's origin is that of its first token.
using TOrigin = std::uint32_t;
inline constexpr TOrigin kNoOrigin = UINT32_MAX;  // a text that is not part of the program
[[nodiscard]] constexpr TOrigin OriginAdd(TOrigin Base, std::uint32_t Index) noexcept {
  return Base == kNoOrigin ? kNoOrigin : Base + Index;
}

// Token kinds.
inline constexpr std::uint8_t tkEnd = 0;
inline constexpr std::uint8_t tkOther = 1;
inline constexpr std::uint8_t tkString = 2;
inline constexpr std::uint8_t tkInteger = 3;
inline constexpr std::uint8_t tkReal = 4;
inline constexpr std::uint8_t tkComment = 7;
inline constexpr std::uint8_t tkIdentifier = 8;
inline constexpr std::uint8_t tkOperator = 100;

// Keywords and operators the interpreter tests, found once per token (identifiers in any case).
enum class TKw : std::uint8_t {
  None, Begin, End, If, Then, Else, For, To, Downto, Do, While, Repeat, Until, Case, Of, Break, Continue, Exit,
  Var, Div, Mod, And, Or, Xor, Not, Shl, Shr, Integer, Real, String, Index,
  LParen, RParen, Comma, Semicolon, Colon, Plus, Minus, Star, Slash, Eq, Lt, Gt, Assign, Le, Ne, Ge, DotDot,
};

struct TToken {
  std::uint32_t Start = 0;
  std::uint32_t Length = 0;
  std::uint8_t Kind = tkEnd;
  TKw Keyword = TKw::None;
  std::int64_t IntValue = 0;  // an integer token's literal value
  double RealValue = 0.0;     // an integer or real token's value as a real (0.0 when unreadable)
};

// A text and its tokens, ending with the end token. Immutable but for the interpreter's caches of things
// derived from it (cut-out texts, statement items, argument texts, name lookups).
class TTokenText {
public:
  // Tokenises Text up to a zero byte inside it.
  explicit TTokenText(std::string_view Text);
  TTokenText(const TTokenText&) = delete;
  TTokenText& operator=(const TTokenText&) = delete;

  [[nodiscard]] std::string_view Text() const noexcept { return FText; }
  [[nodiscard]] std::size_t Count() const noexcept { return FTokens.size(); }  // the end token included
  [[nodiscard]] const TToken& At(std::size_t i) const noexcept {
    return FTokens[i < FTokens.size() ? i : FTokens.size() - 1];
  }
  [[nodiscard]] std::string_view TokenText(std::size_t i) const noexcept {
    const TToken& t = At(i);
    return std::string_view(FText).substr(t.Start, t.Length);
  }

  // ---- Caches of one interpreter (see TMacroInterpreter) ----
  // Texts derived from this one are kept by it; a derived text equal to this one is kept as null, so that
  // no text keeps itself (a derived text is never longer, so no other cycle can form).
  struct TCut {
    std::shared_ptr<const TTokenText> Text;
    std::uint32_t End = 0;
    std::uint32_t Start = 0;  // the index of the cut's first token in this text
  };
  struct TList {
    std::vector<std::shared_ptr<const TTokenText>> Texts;
    std::vector<std::uint32_t> Starts;  // the index of each text's first token in this text
    std::uint32_t End = 0;
  };
  [[nodiscard]] const TTokenText& Derived(const std::shared_ptr<const TTokenText>& d) const noexcept {
    return d ? *d : *this;
  }
  [[nodiscard]] std::shared_ptr<const TTokenText> Keep(const std::shared_ptr<const TTokenText>& d) const {
    return d.get() == this ? nullptr : d;
  }
  struct TResolved {
    std::uint64_t Stamp = 0;  // the table state these were found in
    TVarStatus* Symbol = nullptr;
    const AnsiString* SymbolName = nullptr;
    TFuncStatus* Function = nullptr;
    TFuncStatus* Procedure = nullptr;
  };
  mutable std::unordered_map<std::uint64_t, TCut> Cuts;
  mutable TList Items;  // the statement items, once split
  mutable bool Split = false;
  mutable std::unordered_map<std::uint64_t, TList> Lists;
  mutable std::vector<TResolved> Resolved;

private:
  AnsiString FText;
  std::vector<TToken> FTokens;
};

using TTextPtr = std::shared_ptr<const TTokenText>;

class TMacroScanner;

// A text in use: borrowed from the text it was derived from (which keeps it), or owned here; with its origin.
class TTextRef {
public:
  TTextRef() = default;
  TTextRef(TTextPtr Owned, TOrigin Base) noexcept : FText(Owned.get()), FOwner(std::move(Owned)), FBase(Base) {}
  TTextRef(const TTokenText& Borrowed, TOrigin Base) noexcept : FText(&Borrowed), FBase(Base) {}
  [[nodiscard]] const TTokenText& operator*() const noexcept { return *FText; }
  [[nodiscard]] const TTokenText* operator->() const noexcept { return FText; }
  [[nodiscard]] TOrigin Base() const noexcept { return FBase; }
  // A scanner on the text's first token.
  [[nodiscard]] TMacroScanner Scan() const noexcept;

private:
  const TTokenText* FText = nullptr;
  TTextPtr FOwner;
  TOrigin FBase = kNoOrigin;
};

class TMacroScanner {
public:
  // Tokenises Text (up to a zero byte inside it) and stands on its first token.
  explicit TMacroScanner(std::string_view Text);
  // Stands on the first token of an already tokenised text, keeping it.
  explicit TMacroScanner(TTextPtr Text, TOrigin Base = kNoOrigin) noexcept
      : FText(Text.get()), FOwner(std::move(Text)), FBase(Base) {}
  // Borrows a text that outlives the scanner.
  explicit TMacroScanner(const TTokenText& Text, std::uint32_t Index = 0, TOrigin Base = kNoOrigin) noexcept
      : FText(&Text), FBase(Base), FIndex(Index) {}
  TMacroScanner(const TMacroScanner&) = default;
  TMacroScanner& operator=(const TMacroScanner&) = default;

  std::uint8_t NextToken() noexcept {
    if (FIndex + 1 < FText->Count()) ++FIndex;
    return Kind();
  }
  [[nodiscard]] std::uint8_t Kind() const noexcept { return FText->At(FIndex).Kind; }
  [[nodiscard]] TKw Keyword() const noexcept { return FText->At(FIndex).Keyword; }
  // The current token exactly as written; a view into the scanned text.
  [[nodiscard]] std::string_view Token() const noexcept { return FText->TokenText(FIndex); }
  [[nodiscard]] const TToken& Current() const noexcept { return FText->At(FIndex); }
  [[nodiscard]] AnsiString TokenString() const { return AnsiString(Token()); }
  [[nodiscard]] AnsiString TokenUpper() const;
  // Whole-token match ignoring case; consumes the token on a match.
  bool TokenIs(std::string_view Keyword);
  bool TokenIs(TKw Keyword) noexcept {
    if (this->Keyword() != Keyword) return false;
    NextToken();
    return true;
  }
  // As TokenIs without consuming.
  [[nodiscard]] bool TokenEquals(std::string_view Keyword) const noexcept;
  [[nodiscard]] bool TokenEquals(TKw Keyword) const noexcept { return this->Keyword() == Keyword; }
  // Consumes Keyword or fails with "右括弧がありません".
  void Expect(TKw Keyword);
  // Offset of the current token's start in the text.
  [[nodiscard]] std::int32_t Position() const noexcept { return static_cast<std::int32_t>(FText->At(FIndex).Start); }
  [[nodiscard]] bool AtEnd() const noexcept { return Kind() == tkEnd; }
  // The offset after the blanks (codes 1 to 32) that start at Offset: where the next token is sought.
  [[nodiscard]] static std::size_t SkipBlanks(const char* Buffer, std::size_t Offset) noexcept;
  // The text from the current token's start to the end.
  [[nodiscard]] std::string_view Rest() const noexcept { return FText->Text().substr(FText->At(FIndex).Start); }

  [[nodiscard]] const TTokenText& Text() const noexcept { return *FText; }
  [[nodiscard]] std::uint32_t Index() const noexcept { return FIndex; }
  // The origin of the text's first token, of the current token, of token Index.
  [[nodiscard]] TOrigin Base() const noexcept { return FBase; }
  [[nodiscard]] TOrigin Origin() const noexcept { return OriginAdd(FBase, FIndex); }
  [[nodiscard]] TOrigin OriginAt(std::uint32_t Index) const noexcept { return OriginAdd(FBase, Index); }
  void Seek(std::uint32_t Index) noexcept { FIndex = Index < FText->Count() ? Index : static_cast<std::uint32_t>(FText->Count() - 1); }

private:
  const TTokenText* FText;
  TTextPtr FOwner;
  TOrigin FBase = kNoOrigin;
  std::uint32_t FIndex = 0;
};

inline TMacroScanner TTextRef::Scan() const noexcept { return TMacroScanner(*FText, 0, FBase); }

// Equal ignoring ASCII case, without allocating (identifiers and keywords are ASCII).
[[nodiscard]] bool SameAsciiNoCase(std::string_view a, std::string_view b) noexcept;
