// The general-purpose highlighter and its colour set.
#include "editor/TextEditorHighlighter.h"

#include <strings.h>

// ---- colours ----

TTextEditorColors::TTextEditorColors(TTextEditorHighlighter* Owner) : FOwner(Owner) {
  // Set before the change report is wired: the default costs no notification.
  FSelect.SetBkColor(clNavy);
  FSelect.SetColor(clWhite);
  for (TTextEditorColor* c : {&FAnk, &FComment, &FDBCS, &FHit, &FInt, &FMail, &FSelect, &FStr, &FSymbol, &FUrl})
    c->OnChange = ChangedHandler();
}

// The reserved-word colour lives in the highlighter, not in this set, which is why the constructor
// does not wire it with the others.
TTextEditorColor& TTextEditorColors::Reserve() { return FOwner->Reserve(); }

void TTextEditorColors::Assign(TTextEditorColors& Source) {
  // Reserve reports to the highlighter directly; hold the highlighter's listeners too so the editors hear
  // one change in all.
  TNotifyEventList& list = FOwner->NotifyList();
  list.BeginUpdate();
  BeginUpdate();
  FAnk.Assign(Source.FAnk);
  FComment.Assign(Source.FComment);
  FDBCS.Assign(Source.FDBCS);
  FHit.Assign(Source.FHit);
  FInt.Assign(Source.FInt);
  FMail.Assign(Source.FMail);
  FStr.Assign(Source.FStr);
  FSymbol.Assign(Source.FSymbol);
  Reserve().Assign(Source.Reserve());
  FUrl.Assign(Source.FUrl);
  FSelect.Assign(Source.FSelect);
  // The set is released before the list: its report travels through OnChange into the list, which
  // must still be held to merge it with the one from Reserve.
  EndUpdate();
  list.EndUpdate();
}

// The entries point at the live colour objects, so writing through them changes this set, and they
// must not outlive it. Reserve is listed with the rest although the highlighter owns it.
void TTextEditorColors::EnumColors(std::vector<THighlighterColorEntry>& List, const AnsiString& Prefix) {
  List.push_back({Prefix + "Ank", &FAnk});
  List.push_back({Prefix + "Comment", &FComment});
  List.push_back({Prefix + "DBCS", &FDBCS});
  List.push_back({Prefix + "Hit", &FHit});
  List.push_back({Prefix + "Int", &FInt});
  List.push_back({Prefix + "Mail", &FMail});
  List.push_back({Prefix + "Reserve", &Reserve()});
  List.push_back({Prefix + "Select", &FSelect});
  List.push_back({Prefix + "Str", &FStr});
  List.push_back({Prefix + "Symbol", &FSymbol});
  List.push_back({Prefix + "Url", &FUrl});
}

// ---- brackets ----

void TTextEditorBracketCollection::SetAllBkColor(TColor Value) {
  BeginUpdate();
  for (std::int32_t i = 0; i < Count(); ++i) Items(i).ItemColor.SetBkColor(Value);
  EndUpdate();
}

void TTextEditorBracketCollection::SetAllColor(TColor Value) {
  BeginUpdate();
  for (std::int32_t i = 0; i < Count(); ++i) Items(i).ItemColor.SetColor(Value);
  EndUpdate();
}

void TTextEditorBracketCollection::SetAllStyle(TFontStyles Value) {
  BeginUpdate();
  for (std::int32_t i = 0; i < Count(); ++i) Items(i).ItemColor.SetStyle(Value);
  EndUpdate();
}

// ---- highlighter ----

std::unique_ptr<THighlighterParser> TTextEditorHighlighter::CreateParser() {
  return THighlighterParser::Create<TTextEditorParser>(this);
}

void TTextEditorHighlighter::CreateHighlighterColors() {
  THighlighter::CreateHighlighterColors();
  CreateEditorColors();
}

// Replaces the whole set, so references taken earlier through Colors() become invalid. Changes of
// the set are forwarded to the highlighter's notification list, the same one that CreateBrackets
// uses.
void TTextEditorHighlighter::CreateEditorColors() {
  FColors = std::make_unique<TTextEditorColors>(this);
  TNotifyEventList* list = &NotifyList();
  FColors->OnChange = [list](void* sender) { list->ChangedProc(sender); };
}

std::unique_ptr<THighlighterBracketCollection> TTextEditorHighlighter::CreateBrackets() {
  auto b = std::make_unique<TTextEditorBracketCollection>();
  b->Owner = this;
  TNotifyEventList* list = &NotifyList();
  b->OnChange = [list](void* sender) { list->ChangedProc(sender); };
  return b;
}

void TTextEditorHighlighter::EnumHighlighterColors(std::vector<THighlighterColorEntry>& List) {
  THighlighter::EnumHighlighterColors(List);
  FColors->EnumColors(List, "Colors.");
}

void TTextEditorHighlighter::SetHighlighterColorProc(const THighlighterColorEntry& Entry,
                                                     const THighlighterColor& Source, std::int32_t Mask) {
  // The selection and search-hit colours are no token colours: a set-all leaves them alone.
  const std::size_t dot = Entry.Name.rfind('.');
  // Names arrive with or without a prefix: "Colors.Select" has its last dot at 6 and yields
  // "Select", while the bare "Select" from SetAll is used whole.
  const AnsiString name = dot == AnsiString::npos ? Entry.Name : Entry.Name.substr(dot + 1);
  if (strcasecmp(name.c_str(), "Select") == 0 || strcasecmp(name.c_str(), "Hit") == 0) return;
  THighlighter::SetHighlighterColorProc(Entry, Source, Mask);
}

// Mask tells which attribute of Source applies: the callers below pass 1 for the background, 2 for
// the text colour and 4 for the style, each filling in just that attribute. The list is held as
// well as the set because Reserve reports to the list directly.
void TTextEditorHighlighter::SetAll(const THighlighterColor& Source, std::int32_t Mask) {
  std::vector<THighlighterColorEntry> entries;
  FColors->EnumColors(entries);
  NotifyList().BeginUpdate();
  FColors->BeginUpdate();
  SetAllHighlighterColors(entries, Source, Mask);
  FColors->EndUpdate();
  NotifyList().EndUpdate();
}

void TTextEditorHighlighter::SetAllBkColor(TColor Value) {
  THighlighterColor c;
  c.SetBkColor(Value);
  SetAll(c, 1);
}

void TTextEditorHighlighter::SetAllColor(TColor Value) {
  THighlighterColor c;
  c.SetColor(Value);
  SetAll(c, 2);
}

void TTextEditorHighlighter::SetAllStyle(TFontStyles Value) {
  THighlighterColor c;
  c.SetStyle(Value);
  SetAll(c, 4);
}

// ---- parser ----

void TTextEditorParser::InitMethodTable() {
  THighlighterParser::InitMethodTable();
  // These slot numbers must agree with the Token values the three procedures set and with the
  // cases in TokenToHighlighterColor.
  TokenKindMethodTable[26] = static_cast<TProc>(&TTextEditorParser::QuotationProc);
  TokenKindMethodTable[27] = static_cast<TProc>(&TTextEditorParser::ControlCodeProc);
  TokenKindMethodTable[28] = static_cast<TProc>(&TTextEditorParser::ControlHexProc);
}

void TTextEditorParser::RescanTokenKinds(TTokenKinds& Kinds) {
  THighlighterParser::RescanTokenKinds(Kinds);
  // A quoted string can reach the end of its row still unclosed, with Token left at 26.
  Kinds.set(26);
}

// Tries the special forms in order and falls back to the method table by the current byte. The
// tests for comment, quotation, control code and hex prefix step past the prefix when they succeed
// and stay put when they fail, so the next test sees the same byte. Control hex has to come before
// control code: the latter accepts any '#', and would cut "#$41" off before the '$'.
void TTextEditorParser::NormalTokenProc() {
  TTextEditorHighlighter& h = Owner();
  if (BracketIndex == -1 && IsBracket()) BracketProc();
  else if (h.Mail() && IsMailAddress()) MailProc();
  else if (h.Url() && IsUrl()) UrlProc();
  else if (IsCommenter()) CommentProc();
  else if (IsQuotation()) QuotationProc();
  else if (IsControlHex()) ControlHexProc();
  else if (IsControlCode()) ControlCodeProc();
  else if (IsHexPrefix()) HexProc();
  else CallMethod(Peek());
}

bool TTextEditorParser::IsCommenter() {
  const AnsiString& c = Owner().Commenter();
  if (!MatchAt(c)) return false;
  Skip(c.size());
  return true;
}

// Only the first byte of the Quotation setting counts as the quote; an empty setting turns quoted
// strings off.
bool TTextEditorParser::IsQuotation() {
  const AnsiString& q = Owner().Quotation();
  if (q.empty() || Peek() != static_cast<unsigned char>(q[0])) return false;
  Skip(1);
  return true;
}

bool TTextEditorParser::IsControlHex() {
  if (!Owner().ControlCode() || Peek() != '#' || Peek(1) != '$') return false;
  Skip(2);
  return true;
}

bool TTextEditorParser::IsControlCode() {
  if (!Owner().ControlCode() || Peek() != '#') return false;
  Skip(1);
  return true;
}

// Compares without regard to ASCII case and moves only after the full prefix has matched. With the
// prefix "0x", the text "0X1F" matches because 'x' (120) folds to 'X' (88); two bytes are skipped
// and HexProc starts at "1F".
bool TTextEditorParser::IsHexPrefix() {
  const AnsiString& p = Owner().HexPrefix();
  if (p.empty()) return false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    unsigned char a = Peek(i), b = static_cast<unsigned char>(p[i]);
    // A zero byte in the text ends the comparison, so a prefix cut short there never matches.
    if (a == 0) return false;
    if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
    if (a != b) return false;
  }
  Skip(p.size());
  return true;
}

// Expects the opening quote to be consumed already. Runs to the closing quote or the end of the
// row, whichever comes first.
void TTextEditorParser::QuotationProc() {
  const AnsiString& q = Owner().Quotation();
  // IsQuotation refuses an empty setting, so this matters only when the procedure is entered
  // another way, such as through slot 26 of the method table.
  if (q.empty()) {
    Token = 0;
    return;
  }
  Token = 26;
  const auto quote = static_cast<unsigned char>(q[0]);
  while (!AtRowEnd()) {
    if (Peek() == quote) {
      // A doubled quote is part of the string. With ' as the quote and it''s' left to read, the
      // pair after "it" is skipped as two bytes, and the quote after "s" closes the token.
      if (Peek(1) == quote) {
        Skip(2);
        continue;
      }
      Skip(1);
      return;
    }
    SkipChar();
  }
}

// Takes the decimal digits after the '#' that IsControlCode consumed. "#13#10" becomes two tokens,
// since the second '#' stops the first; a lone '#' is still a token of kind 27.
void TTextEditorParser::ControlCodeProc() {
  Token = 27;
  while (Peek() >= '0' && Peek() <= '9') Skip(1);
}

void TTextEditorParser::ControlHexProc() {
  Token = 28;
  while (true) {
    const unsigned char b = Peek();
    // Any byte that is no hex digit ends the token, a zero byte included, so the loop needs no
    // separate test for the end.
    if (!((b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f'))) return;
    Skip(1);
  }
}

THighlighterColor* TTextEditorParser::TokenToHighlighterColor() {
  TTextEditorColors& c = Owner().Colors();
  // Tested before the token kind, so a reserved word gets its colour whatever Token holds.
  if (IsReserveWord()) return &c.Reserve();
  switch (Token) {
    case 1: return &c.Symbol();
    case 3: case 4: case 23: return &c.Int();
    case 6: {
      auto& b = Highlighter->Brackets();
      // Each bracket pair has its own colour, picked by DrawBracketIndex; an index outside the
      // collection gives null instead of reaching past its items.
      if (DrawBracketIndex >= 0 && DrawBracketIndex < b.Count()) return &b.Items(DrawBracketIndex).ItemColor;
      return nullptr;
    }
    case 7: return &c.Comment();
    case 8: return &c.Reserve();
    case 11: return &c.Ank();
    case 12: case 14: case 15: case 16: case 17: case 18: case 19: case 20: return &c.DBCS();
    case 21: return &c.Url();
    case 22: return &c.Mail();
    case 26: case 27: case 28: return &c.Str();
    // Kinds without a colour in this set give null, so callers must be ready for it.
    default: return nullptr;
  }
}
