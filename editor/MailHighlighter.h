// The highlighter of mail text: quotation levels, comment rows, URLs, addresses, half-width kana,
// platform-dependent characters, bracketed spans and the folder's keywords.
#pragma once

#include <array>

#include "editor/Highlighter.h"

class TMailHighlighter : public THighlighter {
public:
  std::unique_ptr<THighlighterParser> CreateParser() override;
  void EnumHighlighterColors(std::vector<THighlighterColorEntry>& List) override;

  [[nodiscard]] THighlighterColor& Mail() { return *FMail; }
  [[nodiscard]] THighlighterColor& Url() { return *FUrl; }
  [[nodiscard]] THighlighterColor& Kana() { return *FKana; }
  [[nodiscard]] THighlighterColor& PlatformDependent() { return *FPlatformDependent; }
  // Level 1 to 8.
  [[nodiscard]] THighlighterColor& Quotation(int Level) { return *FQuotation.at(static_cast<std::size_t>(Level - 1)); }
  [[nodiscard]] THighlighterColor& Comment() { return *FComment; }
  void SetMail(const THighlighterColor& Value) { FMail->Assign(Value); }
  void SetUrl(const THighlighterColor& Value) { FUrl->Assign(Value); }
  void SetKana(const THighlighterColor& Value) { FKana->Assign(Value); }
  void SetPlatformDependent(const THighlighterColor& Value) { FPlatformDependent->Assign(Value); }
  void SetQuotation(int Level, const THighlighterColor& Value) { Quotation(Level).Assign(Value); }
  void SetComment(const THighlighterColor& Value) { FComment->Assign(Value); }

protected:
  void CreateHighlighterColors() override;
  void InitBracketItems() override;

private:
  std::unique_ptr<THighlighterColor> FMail, FUrl, FKana, FPlatformDependent, FComment;
  std::array<std::unique_ptr<THighlighterColor>, 8> FQuotation;
};

// Kinds added: 50 platform-dependent character, 51-58 quotation row of level 1-8.
class TMailHighlighterParser : public THighlighterParser {
public:
  using THighlighterParser::THighlighterParser;
  THighlighterColor* TokenToHighlighterColor() override;

protected:
  void InitMethodTable() override;
  void NormalTokenProc() override;
  void CommentProc() override;
  void DBSymbolProc() override;
  void RescanTokenKinds(TTokenKinds& Kinds) override;
  void RowSpanTokenKinds(TTokenKinds& Kinds) override;
  virtual void PlatformDependentProc();
  virtual void QuotationProc();

private:
  // Byte 0 of a row that starts a line: nothing carried in and the row above is not wrapped into this one.
  [[nodiscard]] bool AtLineStart() const noexcept;
  [[nodiscard]] std::size_t QuoteMarkLength() const noexcept;
  [[nodiscard]] TMailHighlighter& Owner() const { return *static_cast<TMailHighlighter*>(Highlighter); }
};
