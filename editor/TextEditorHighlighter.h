// The general-purpose highlighter behind each editor's View: words, numbers, strings, comments, control
// codes, hexadecimal numbers, URLs, mail addresses, reserved words and brackets; and its colour set.
#pragma once

#include "editor/Highlighter.h"

// Holds the settings, token colours and brackets of the general highlighter, and declares the
// parser that works from them. The highlighter owns the colour set through a unique_ptr, while the
// colour set points back to the highlighter for the one entry it does not store itself, the
// reserved-word colour. The parser in turn reaches its highlighter through Owner(). Colours are
// changed by assigning into existing entries; the plain settings are just stored, so whoever
// changes one has to report it.
class TTextEditorHighlighter;

using TTextEditorColor = THighlighterColor;

// The token colours plus the selection and search-hit colours the painter uses.
class TTextEditorColors : public TNotifyPersistent {
public:
  // Owner is kept as a plain pointer and has to outlive this set; the highlighter sees to that by
  // holding the set as a member.
  explicit TTextEditorColors(TTextEditorHighlighter* Owner);

  [[nodiscard]] TTextEditorColor& Ank() { return FAnk; }
  [[nodiscard]] TTextEditorColor& Comment() { return FComment; }
  [[nodiscard]] TTextEditorColor& DBCS() { return FDBCS; }
  [[nodiscard]] TTextEditorColor& Hit() { return FHit; }
  [[nodiscard]] TTextEditorColor& Int() { return FInt; }
  [[nodiscard]] TTextEditorColor& Mail() { return FMail; }
  // Not owned: the Reserve entry of the owning highlighter.
  [[nodiscard]] TTextEditorColor& Reserve();
  [[nodiscard]] TTextEditorColor& Select() { return FSelect; }
  [[nodiscard]] TTextEditorColor& Str() { return FStr; }
  [[nodiscard]] TTextEditorColor& Symbol() { return FSymbol; }
  [[nodiscard]] TTextEditorColor& Url() { return FUrl; }
  // Each setter copies into the existing entry instead of replacing it, so a reference taken
  // earlier from a getter still refers to the live colour.
  void SetAnk(const THighlighterColor& Value) { FAnk.Assign(Value); }
  void SetComment(const THighlighterColor& Value) { FComment.Assign(Value); }
  void SetDBCS(const THighlighterColor& Value) { FDBCS.Assign(Value); }
  void SetHit(const THighlighterColor& Value) { FHit.Assign(Value); }
  void SetInt(const THighlighterColor& Value) { FInt.Assign(Value); }
  void SetMail(const THighlighterColor& Value) { FMail.Assign(Value); }
  void SetReserve(const THighlighterColor& Value) { Reserve().Assign(Value); }
  void SetSelect(const THighlighterColor& Value) { FSelect.Assign(Value); }
  void SetStr(const THighlighterColor& Value) { FStr.Assign(Value); }
  void SetSymbol(const THighlighterColor& Value) { FSymbol.Assign(Value); }
  void SetUrl(const THighlighterColor& Value) { FUrl.Assign(Value); }
  // Copies every entry; the editors hear one change.
  void Assign(TTextEditorColors& Source);
  // The entries under their property names, in published order.
  void EnumColors(std::vector<THighlighterColorEntry>& List, const AnsiString& Prefix = "");

private:
  TTextEditorHighlighter* FOwner;
  // Ten stored entries against eleven getters: Reserve is the one looked up through FOwner.
  TTextEditorColor FAnk, FComment, FDBCS, FHit, FInt, FMail, FSelect, FStr, FSymbol, FUrl;
};

class TTextEditorBracketCollection : public THighlighterBracketCollection {
public:
  virtual void SetAllBkColor(TColor Value);
  virtual void SetAllColor(TColor Value);
  virtual void SetAllStyle(TFontStyles Value);
};

class TTextEditorHighlighter : public THighlighter {
public:
  std::unique_ptr<THighlighterParser> CreateParser() override;
  void EnumHighlighterColors(std::vector<THighlighterColorEntry>& List) override;

  [[nodiscard]] TTextEditorColors& Colors() { return *FColors; }
  void SetColors(TTextEditorColors& Value) { FColors->Assign(Value); }
  [[nodiscard]] TTextEditorBracketCollection& EditorBrackets() {
    // The cast is unchecked. It holds only while CreateBrackets yields a
    // TTextEditorBracketCollection, so an override in a derived class has to return that type or
    // one derived from it.
    return static_cast<TTextEditorBracketCollection&>(Brackets());
  }
  // Plain settings: stored without a change notification.
  [[nodiscard]] const AnsiString& Commenter() const noexcept { return FCommenter; }
  // Sends nothing even when the value differs; TTextEditorViewInfo puts the comparison and the
  // report around this call.
  void SetCommenter(AnsiString Value) { FCommenter = std::move(Value); }
  [[nodiscard]] bool ControlCode() const noexcept { return FControlCode; }
  void SetControlCode(bool Value) { FControlCode = Value; }
  [[nodiscard]] const AnsiString& HexPrefix() const noexcept { return FHexPrefix; }
  void SetHexPrefix(AnsiString Value) { FHexPrefix = std::move(Value); }
  [[nodiscard]] bool Mail() const noexcept { return FMail; }
  void SetMail(bool Value) { FMail = Value; }
  [[nodiscard]] const AnsiString& Quotation() const noexcept { return FQuotation; }
  // Stores the string as given. The cut to one byte is made in TTextEditorViewInfo::SetQuotation,
  // so a direct caller has to pass a single character itself.
  void SetQuotation(AnsiString Value) { FQuotation = std::move(Value); }
  [[nodiscard]] bool Url() const noexcept { return FUrl; }
  void SetUrl(bool Value) { FUrl = Value; }

  // Set one value in every token colour of Colors (Select and Hit excepted); one notification.
  virtual void SetAllBkColor(TColor Value);
  virtual void SetAllColor(TColor Value);
  virtual void SetAllStyle(TFontStyles Value);

protected:
  void CreateHighlighterColors() override;
  [[nodiscard]] std::unique_ptr<THighlighterBracketCollection> CreateBrackets() override;
  void SetHighlighterColorProc(const THighlighterColorEntry& Entry, const THighlighterColor& Source,
                               std::int32_t Mask) override;
  virtual void CreateEditorColors();

private:
  void SetAll(const THighlighterColor& Source, std::int32_t Mask);
  // Null until the colour set is created, and Colors() dereferences it unchecked, so creation has
  // to come before the first use.
  std::unique_ptr<TTextEditorColors> FColors;
  AnsiString FCommenter, FHexPrefix, FQuotation;
  bool FControlCode = false, FMail = false, FUrl = false;
};

// Token kinds added: 26 string in the Quotation character, 27 "#" + decimal digits, 28 "#$" + hex digits.
class TTextEditorParser : public THighlighterParser {
public:
  using THighlighterParser::THighlighterParser;
  THighlighterColor* TokenToHighlighterColor() override;

protected:
  void InitMethodTable() override;
  void NormalTokenProc() override;
  void RescanTokenKinds(TTokenKinds& Kinds) override;
  // IsQuotation, IsControlHex and IsControlCode each have a matching Proc; IsCommenter and
  // IsHexPrefix have none of their own here. Tests and Procs are virtual separately, so a derived
  // parser that changes one of a pair has to keep the other in step.
  [[nodiscard]] virtual bool IsQuotation();
  virtual void QuotationProc();
  [[nodiscard]] virtual bool IsCommenter();
  [[nodiscard]] virtual bool IsHexPrefix();
  [[nodiscard]] virtual bool IsControlHex();
  virtual void ControlHexProc();
  [[nodiscard]] virtual bool IsControlCode();
  virtual void ControlCodeProc();

private:
  // Unchecked cast: this parser may only be attached to a TTextEditorHighlighter or a class
  // derived from it.
  [[nodiscard]] TTextEditorHighlighter& Owner() const { return *static_cast<TTextEditorHighlighter*>(Highlighter); }
};
