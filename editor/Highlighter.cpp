// Highlighter framework.
#include "editor/Highlighter.h"

#include "editor/EditorUtils.h"

// ---- colour entries ----

void THighlighterColor::SetBkColor(TColor Value) {
  // Setting the same value again raises no notification; the other two setters keep the same rule.
  if (FBkColor == Value) return;
  FBkColor = Value;
  Changed();
}

void THighlighterColor::SetColor(TColor Value) {
  if (FColor == Value) return;
  FColor = Value;
  Changed();
}

void THighlighterColor::SetStyle(TFontStyles Value) {
  if (FStyle == Value) return;
  FStyle = Value;
  Changed();
}

void THighlighterColor::Assign(const THighlighterColor& Source) {
  FBkColor = Source.FBkColor;
  FColor = Source.FColor;
  FStyle = Source.FStyle;
  // The fields are copied directly, so the three values are reported as one change.
  Changed();
}

void THighlighterBracketItem::Assign(const THighlighterColorItem& Source) {
  // A source that isn't a bracket item supplies just its base part; the brackets held here stay as
  // they are.
  if (auto* b = dynamic_cast<const THighlighterBracketItem*>(&Source)) {
    FLeftBracket = b->FLeftBracket;
    FRightBracket = b->FRightBracket;
  }
  THighlighterColorItem::Assign(Source);
}

void THighlighterBracketItem::SetLeftBracket(AnsiString Value) {
  FLeftBracket = std::move(Value);
  if (OnItemChange) OnItemChange();
}

void THighlighterBracketItem::SetRightBracket(AnsiString Value) {
  FRightBracket = std::move(Value);
  if (OnItemChange) OnItemChange();
}

THighlighterBracketItem& THighlighterBracketCollection::Add() {
  if (Count() >= MaxItems)
    throw Exception("THighlighterBracketCollection\r\nYou can not add item over " + std::to_string(MaxItems));
  auto item = NewItem();
  // Both handlers capture the collection, so a change to the item's colour or brackets arrives at
  // the collection's own OnChange.
  item->ItemColor.OnChange = [this](void* sender) { ChangedProc(sender); };
  item->OnItemChange = [this] { Changed(); };
  FItems.push_back(std::move(item));
  Changed();
  return *FItems.back();
}

THighlighterBracketItem& THighlighterBracketCollection::Add(const AnsiString& Left, const AnsiString& Right) {
  // Groups the insertion and the two bracket changes into one notification. The catch branch has
  // to end the update as well: a count left above 0 would keep the collection silent from then on.
  BeginUpdate();
  try {
    THighlighterBracketItem& item = Add();
    item.SetLeftBracket(Left);
    item.SetRightBracket(Right);
    EndUpdate();
    return item;
  } catch (...) {
    EndUpdate();
    throw;
  }
}

void THighlighterBracketCollection::Delete(std::int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  FItems.erase(FItems.begin() + Index);
  Changed();
}

void THighlighterBracketCollection::Clear() {
  if (FItems.empty()) return;
  FItems.clear();
  Changed();
}

void THighlighterBracketCollection::Assign(const THighlighterBracketCollection& Source) {
  // Clearing first would destroy the source when an object is assigned to itself.
  if (&Source == this) return;
  BeginUpdate();
  try {
    Clear();
    // The old items are already gone at this point. If Add or the copy throws, the collection
    // keeps what was copied so far, and the update is ended before the exception goes on.
    for (const auto& src : Source.FItems) Add().Assign(*src);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// ---- highlighter ----

THighlighter::~THighlighter() = default;

void THighlighter::Init() {
  if (FInitialized) return;
  // Set before the hooks run, so a repeated Init returns at once and doesn't replace the colours
  // and brackets that others may hold pointers to.
  FInitialized = true;
  InitFileExt();
  // Must come before CreateBrackets and CreateHighlighterColors, whose handlers capture the raw
  // pointer to this list. InitFileExt runs earlier still, so CreateHook finds neither the list nor
  // the brackets yet.
  FNotifyList = std::make_unique<TNotifyEventList>(this);
  FBrackets = CreateBrackets();
  InitBracketItems();
  FReserveWordList = CreateFileExtList();
  InitHighlighter();
  CreateHighlighterColors();
}

std::unique_ptr<THighlighterColor> THighlighter::CreateHighlighterColor() {
  auto c = std::make_unique<THighlighterColor>();
  TNotifyEventList* list = FNotifyList.get();
  // The sender is the colour and not the list, so the list passes the change on, and its listeners
  // receive the highlighter as Sender. The captured pointer requires the list to live as long as
  // the colour can still notify.
  c->OnChange = [list](void* sender) { list->ChangedProc(sender); };
  return c;
}

void THighlighter::CreateHighlighterColors() { FReserve = CreateHighlighterColor(); }

std::unique_ptr<THighlighterBracketCollection> THighlighter::CreateBrackets() {
  auto b = std::make_unique<THighlighterBracketCollection>();
  b->Owner = this;
  TNotifyEventList* list = FNotifyList.get();
  b->OnChange = [list](void* sender) { list->ChangedProc(sender); };
  return b;
}

void THighlighter::SetReserveWordList(const TSortedStringList& Value) {
  FReserveWordList.Assign(Value);
  // The highlighter's address differs from the list's, so ChangedProc lets it through to the
  // listeners.
  FNotifyList->ChangedProc(this);
}

void THighlighter::EnumHighlighterColors(std::vector<THighlighterColorEntry>& List) {
  // Entries hold plain pointers into the highlighter, so a list must not be used after brackets
  // were deleted or replaced. The index in the name is the bracket's current position.
  for (std::int32_t i = 0; i < FBrackets->Count(); ++i)
    List.push_back({"Brackets.Items[" + std::to_string(i) + "].ItemColor", &FBrackets->Items(i).ItemColor});
  if (FReserve) List.push_back({"Reserve", FReserve.get()});
}

void THighlighter::SetHighlighterColorProc(const THighlighterColorEntry& Entry, const THighlighterColor& Source,
                                           std::int32_t Mask) {
  // The mask selects the parts to copy: 1 background, 2 foreground, 4 style. A mask of 5 copies
  // background and style and leaves the colour alone.
  if (Mask & 1) Entry.Color->SetBkColor(Source.BkColor());
  if (Mask & 2) Entry.Color->SetColor(Source.Color());
  if (Mask & 4) Entry.Color->SetStyle(Source.Style());
}

void THighlighter::HasItalicProc(const THighlighterColorEntry& Entry) {
  if (Entry.Color->Style() & fsItalic) FHasItalic = true;
}

void THighlighter::SetAllHighlighterColors(const std::vector<THighlighterColorEntry>& Entries,
                                           const THighlighterColor& Source, std::int32_t Mask) {
  for (const auto& e : Entries) SetHighlighterColorProc(e, Source, Mask);
}

void THighlighter::SetAllHighlighterColors(const THighlighterColor& Source, std::int32_t Mask) {
  std::vector<THighlighterColorEntry> entries;
  EnumHighlighterColors(entries);
  SetAllHighlighterColors(entries, Source, Mask);
}

bool THighlighter::HasItalicFontStyle(const std::vector<THighlighterColorEntry>& Entries) {
  // HasItalicProc can only raise the flag, so it has to be lowered before the entries are walked.
  FHasItalic = false;
  for (const auto& e : Entries) HasItalicProc(e);
  return FHasItalic;
}

bool THighlighter::HasItalicFontStyle() {
  std::vector<THighlighterColorEntry> entries;
  EnumHighlighterColors(entries);
  return HasItalicFontStyle(entries);
}

// ---- parser ----

bool IsMailChar(unsigned char b) noexcept {
  switch (b) {
    case '!': case '$': case '%': case '&': case '*': case ',': case '-': case '.': case '/': case ';':
    // "@" is in the set, so one run of mail characters covers both sides of an address;
    // IsMailAddress depends on that.
    case '=': case '?': case '@': case '^': case '_': case '~':
      return true;
    default:
      return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
  }
}

bool IsUrlChar(unsigned char b) noexcept {
  switch (b) {
    case '#': case '%': case '&': case '+': case '-': case '.': case '/': case ':': case ';': case '=':
    case '?': case '@': case '_': case '~':
      return true;
    default:
      return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
  }
}

namespace {
bool IsDigit(unsigned char b) { return b >= '0' && b <= '9'; }
bool IsIdentChar(unsigned char b) {
  return IsDigit(b) || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
}
bool InRange(unsigned char b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }
bool IsKanjiLead(unsigned char b) { return InRange(b, 0x88, 0x9F) || InRange(b, 0xE0, 0xFC); }
// Trails of 0x82 that make a one-character double-byte symbol.
bool Is82Symbol(unsigned char t) {
  return InRange(t, 0x40, 0x4E) || InRange(t, 0x59, 0x5F) || InRange(t, 0x7A, 0x80) || InRange(t, 0x9B, 0x9E) ||
         InRange(t, 0xF2, 0xFF);
}
}  // namespace

THighlighterParser::THighlighterParser(THighlighter* Highlighter) : Highlighter(Highlighter) {
  if (Highlighter == nullptr) throw Exception("THighlighterParser.Create need instance of THighlighter");
}

void THighlighterParser::InitTables() {
  InitMethodTable();
  // The hooks just add bits, so both sets are emptied first; calling InitTables again then gives
  // the same result.
  FRescanKinds.reset();
  RescanTokenKinds(FRescanKinds);
  FRowSpanKinds.reset();
  RowSpanTokenKinds(FRowSpanKinds);
}

void THighlighterParser::InitMethodTable() {
  for (int b = 0; b < 256; ++b) {
    // The method for bytes that no test below claims, such as ASCII punctuation, 0x80, 0xA0 and
    // 0xFD-0xFF. Digits are tested before identifier characters because IsIdentChar accepts digits
    // too.
    TProc p = &THighlighterParser::SymbolProc;
    const auto u = static_cast<unsigned char>(b);
    if (b == 0) p = &THighlighterParser::NullProc;
    else if (b == 9) p = &THighlighterParser::TabProc;
    else if (b == 10) p = &THighlighterParser::LFProc;
    else if (b == 13) p = &THighlighterParser::CRProc;
    else if (IsDigit(u)) p = &THighlighterParser::NumberProc;
    else if (IsIdentChar(u)) p = &THighlighterParser::IdentProc;
    else if (b == 0x81 || InRange(u, 0x84, 0x87)) p = &THighlighterParser::DBSymbolProc;
    else if (b == 0x82 || b == 0x83) p = &THighlighterParser::DBCharProc;
    else if (IsKanjiLead(u)) p = &THighlighterParser::KanjiProc;
    else if (InRange(u, 0xA1, 0xA5)) p = &THighlighterParser::KanaSymbolProc;
    else if (InRange(u, 0xA6, 0xDF)) p = &THighlighterParser::KanaProc;
    MethodTable[static_cast<std::size_t>(b)] = p;
    TokenKindMethodTable[static_cast<std::size_t>(b)] = &THighlighterParser::SymbolProc;
  }
  // The second table is indexed by token kind instead of byte: WrappedTokenProc uses it to resume
  // a token carried over from the row above. Kinds not entered here fall back to SymbolProc.
  auto kind = [this](int k, TProc p) { TokenKindMethodTable[static_cast<std::size_t>(k)] = p; };
  kind(3, &THighlighterParser::NumberProc);
  kind(4, &THighlighterParser::NumberProc);
  kind(6, &THighlighterParser::BracketProc);
  kind(7, &THighlighterParser::CommentProc);
  kind(8, &THighlighterParser::ReserveWordProc);
  kind(11, &THighlighterParser::IdentProc);
  kind(12, &THighlighterParser::DBSymbolProc);
  for (int k = 14; k <= 17; ++k) kind(k, &THighlighterParser::DBCharProc);
  kind(18, &THighlighterParser::KanjiProc);
  kind(19, &THighlighterParser::KanaSymbolProc);
  kind(20, &THighlighterParser::KanaProc);
  kind(21, &THighlighterParser::UrlProc);
  kind(22, &THighlighterParser::MailProc);
  kind(23, &THighlighterParser::HexProc);
  kind(24, &THighlighterParser::SingleQuotationProc);
  kind(25, &THighlighterParser::DoubleQuotationProc);
}

void THighlighterParser::RescanTokenKinds(TTokenKinds& Kinds) {
  // For these kinds RowEndState hands over no byte count: the next row runs the kind's own
  // procedure again to find where the token ends.
  Kinds.set(7);
  Kinds.set(24);
  Kinds.set(25);
}

void THighlighterParser::RowSpanTokenKinds(TTokenKinds& Kinds) { Kinds.set(7); }

void THighlighterParser::SkipChar() noexcept {
  // A lead byte at the end of the row has no trail, so it is passed as one byte.
  if (IsLeadByte(Peek()) && Peek(1) != 0) Skip(2);
  else Skip(1);
}

void THighlighterParser::NewData(std::string_view Buffer, const TRowAttributeData& Data) {
  // A NUL ends the row for the scanner.
  const std::size_t nul = Buffer.find('\0');
  // Without a NUL the position is npos and substr takes the whole buffer.
  FText.assign(Buffer.substr(0, nul));
  FRun = FTokenPos = 0;
  Token = 0;
  FContinued = false;
  FMailRunValid = false;
  // -2 marks that no bracket token has been seen in this row; it is distinct from an item index
  // and from the -1 BracketIndex uses for no open span.
  DrawBracketIndex = -2;
  RowAttribute = Data.RowAttribute;
  StateBits = Data.StateBits;
  BracketIndex = Data.BracketIndex;
  StateValue1 = Data.StateValue1;
  WrappedByteCount = Data.WrappedByteCount;
  StateValue2 = Data.StateValue2;
  WrappedTokenKind = Data.TokenKind;
  StateByte = Data.StateByte;
  StateString = Data.StateString;
}

void THighlighterParser::SkipBlanks() {
  while (true) {
    const unsigned char b = Peek();
    // A tab is not a blank here, because it forms a token of its own, kind 9.
    if (b == 0 || b > 32 || b == 9) return;
    ++FRun;
  }
}

std::uint8_t THighlighterParser::NextToken() {
  SkipBlanks();
  FTokenPos = FRun;
  FContinued = WrappedTokenKind != 0;
  // A row end returns before the carried kind is used up, so a row of blanks leaves
  // WrappedTokenKind standing.
  if (AtRowEnd()) {
    Token = 0;
    return Token;
  }
  // A carried token comes first, then an open bracket span, and normal scanning last. Testing the
  // bracket first would lose the byte count of a closing bracket split by the wrap.
  if (WrappedTokenKind != 0) WrappedTokenProc();
  else if (BracketIndex < 0) NormalTokenProc();
  else BracketProc();
  // Every token takes at least one byte: a procedure that took nothing (a byte outside its class, a stray
  // lead byte) leaves the byte to the character method, and a byte no method takes is a symbol.
  if (FRun == FTokenPos) {
    // The byte is now scanned as a fresh token, so the procedures must not treat it as the rest of
    // a carried one.
    FContinued = false;
    CallMethod(Peek());
    if (FRun == FTokenPos) {
      Token = 1;
      Skip(1);
    }
  }
  return Token;
}

void THighlighterParser::NormalTokenProc() {
  // IsBracket has already moved past the opening bracket and set BracketIndex, so BracketProc
  // starts inside the span. FTokenPos still marks the opening bracket, which makes it part of the
  // token.
  if (BracketIndex == -1 && IsBracket()) BracketProc();
  else CallMethod(Peek());
}

void THighlighterParser::WrappedTokenProc() {
  // Without a count the kind's procedure finds the end itself. With one, exactly that many bytes
  // are taken: a word with 3 bytes left over from the row above becomes a 3-byte token of the same
  // kind.
  if (WrappedByteCount <= 0) {
    CallTokenKindMethod(WrappedTokenKind);
  } else {
    Token = WrappedTokenKind;
    Skip(static_cast<std::size_t>(WrappedByteCount));
    // A counted kind 6 is the remainder of a closing bracket, so the span ends here.
    // DrawBracketIndex still keeps the item for this token.
    if (Token == 6) {
      DrawBracketIndex = BracketIndex;
      BracketIndex = -1;
    }
  }
  // Cleared after the call, not before: DBCharProc reads WrappedTokenKind to go on with the
  // carried class.
  WrappedTokenKind = 0;
  WrappedByteCount = 0;
}

bool THighlighterParser::IsBracket() {
  const auto& brackets = Highlighter->Brackets();
  // The first matching item wins, not the longest. If "(" stands before "(*", the second is never
  // reached, so the order of the items matters.
  for (std::int32_t i = 0; i < brackets.Count(); ++i) {
    const auto& item = brackets.Items(i);
    // An item without a closing bracket would leave its span open for the rest of the text.
    if (item.LeftBracket().empty() || item.RightBracket().empty()) continue;
    if (MatchAt(item.LeftBracket())) {
      BracketIndex = i;
      Skip(item.LeftBracket().size());
      return true;
    }
  }
  return false;
}

void THighlighterParser::BracketProc() {
  const auto& brackets = Highlighter->Brackets();
  if (BracketIndex < 0 || BracketIndex >= brackets.Count() || brackets.Items(BracketIndex).RightBracket().empty()) {
    // A span left open by an item that no longer closes: drop it and scan the byte normally.
    BracketIndex = -1;
    CallMethod(Peek());
    return;
  }
  Token = 6;
  // BracketIndex goes back to -1 once the closing bracket is found; this copy still tells which
  // item the token belongs to.
  DrawBracketIndex = BracketIndex;
  const AnsiString& right = brackets.Items(BracketIndex).RightBracket();
  // If the row ends first, BracketIndex stays set and the span remains open for the next row.
  while (!AtRowEnd()) {
    if (MatchAt(right)) {
      Skip(right.size());
      BracketIndex = -1;
      return;
    }
    // Moving by characters keeps a trail byte from being taken for the start of the closing
    // bracket.
    SkipChar();
  }
}

bool THighlighterParser::IsMailAddress() {
  const unsigned char first = Peek();
  // An address needs at least one character before its "@".
  if (!IsMailChar(first) || first == '@') return false;
  const std::size_t p = FRun;
  if (!FMailRunValid || p < FMailRunFrom || p >= FMailRunEnd) {
    // A new run of mail characters: its end, its "@" and the "." after it are found once; later token
    // starts inside the run reuse them, so a long run is not walked again from every token.
    std::size_t e = p;
    while (e < FText.size() && IsMailChar(static_cast<unsigned char>(FText[e]))) ++e;
    FMailRunFrom = p;
    FMailRunEnd = e;
    // 0 lies below p + 1, which makes both searches below run for a new run.
    FMailAt = 0;
    FMailDot = 0;
    FMailRunValid = true;
  }
  // FMailAt: the first "@" at or after its search start (no "@" lies between), FMailRunEnd when none.
  if (FMailAt < p + 1) {
    std::size_t a = p + 1;
    while (a < FMailRunEnd && FText[a] != '@') ++a;
    FMailAt = a;
  }
  if (FMailAt >= FMailRunEnd) return false;
  // FMailDot: the first "." after FMailAt; a dot found for an earlier "@" stays valid while it lies beyond.
  if (FMailDot <= FMailAt) {
    std::size_t d = FMailAt + 1;
    while (d < FMailRunEnd && FText[d] != '.') ++d;
    FMailDot = d;
  }
  if (FMailDot >= FMailRunEnd) return false;
  FRun = FMailDot + 1;
  return true;
}

void THighlighterParser::MailProc() {
  Token = 22;
  while (IsMailChar(Peek())) Skip(1);
}

bool THighlighterParser::IsUrl() {
  std::string_view prefix;
  switch (Peek()) {
    case 'h':
      if (MatchAt("http:")) prefix = "http:";
      else if (MatchAt("https:")) prefix = "https:";
      break;
    case 'f':
      if (MatchAt("ftp:")) prefix = "ftp:";
      break;
    case 'w':
      if (MatchAt("www.")) prefix = "www.";
      break;
    default:
      break;
  }
  if (prefix.empty()) return false;
  // As in IsMailAddress, a hit moves FRun past what was recognised, and UrlProc continues from
  // there. The prefixes match in lower case only.
  Skip(prefix.size());
  return true;
}

void THighlighterParser::UrlProc() {
  Token = 21;
  while (IsUrlChar(Peek())) Skip(1);
}

void THighlighterParser::ReserveWordProc() {
  // The first byte's own method decides how far the word reaches; its kind is then replaced by 8.
  CallMethod(Peek());
  Token = 8;
}

void THighlighterParser::NullProc() { Token = 0; }

void THighlighterParser::TabProc() {
  Token = 9;
  Skip(1);
}

void THighlighterParser::LFProc() {
  // Kind 0 also ends the caller's token loop, so a line break reads like the end of the row.
  Token = 0;
  Skip(1);
}

void THighlighterParser::CRProc() {
  Token = 0;
  Skip(1);
  if (Peek() == '\n') Skip(1);
}

void THighlighterParser::CommentProc() {
  Token = 7;
  while (!AtRowEnd()) Skip(1);
}

void THighlighterParser::HexProc() {
  Token = 23;
  while (true) {
    const unsigned char b = Peek();
    // May take nothing when no hexadecimal digit follows; NextToken then hands the byte to its
    // character method.
    if (!(IsDigit(b) || InRange(b, 'A', 'F') || InRange(b, 'a', 'f'))) return;
    Skip(1);
  }
}

void THighlighterParser::NumberProc() {
  Token = 3;
  while (IsDigit(Peek())) Skip(1);
  auto exponent = [this] {
    Token = 4;
    Skip(1);  // E or e
    if (Peek() == '+' || Peek() == '-') Skip(1);
    while (IsDigit(Peek())) Skip(1);
  };
  if (Peek() == '.') {
    Token = 4;
    const unsigned char after = Peek(1);
    // Looking one byte ahead separates "1.5", taken whole, from "1.x", where the token stops
    // before the dot.
    if (!IsDigit(after) && after != 'E' && after != 'e') return;  // the "." is not part of the number
    Skip(1);
    while (IsDigit(Peek())) Skip(1);
    if (Peek() == 'E' || Peek() == 'e') exponent();
  } else if (Peek() == 'E' || Peek() == 'e') {
    exponent();
  }
}

void THighlighterParser::IdentProc() {
  Token = 11;
  while (IsIdentChar(Peek())) Skip(1);
}

void THighlighterParser::DBSymbolProc() {
  Token = 12;
  const unsigned char lead = Peek(), trail = Peek(1);
  if (trail == 0) return;  // a lead byte that ends the row stands alone
  // Takes one character per token. A pair outside these ranges is not consumed, which leaves a
  // carried token that doesn't continue to the fallback in NextToken.
  if (lead == 0x81 || InRange(lead, 0x84, 0x87) || (lead == 0x83 && InRange(trail, 0x97, 0xF0)) ||
      (lead == 0x82 && Is82Symbol(trail)))
    Skip(2);
}

void THighlighterParser::DBCharProc() {
  // A token carried over from the row above goes on with its own class.
  std::uint8_t cls = 0;
  if (FContinued && WrappedTokenKind >= 14 && WrappedTokenKind <= 17) cls = WrappedTokenKind;
  const unsigned char lead = Peek(), trail = Peek(1);
  if (cls == 0) {
    if (trail < 0x40) return;  // stray lead byte: left to the fallback (kind 1)
    if (lead == 0x82) {
      // The classes follow the Shift-JIS layout: 14 full-width digits, 15 full-width Latin
      // letters, 16 hiragana and, under lead 0x83, 17 katakana.
      if (InRange(trail, 0x4F, 0x58)) cls = 14;
      else if (InRange(trail, 0x60, 0x79) || InRange(trail, 0x81, 0x9A)) cls = 15;
      else if (InRange(trail, 0x9F, 0xF1)) cls = 16;
      else {
        Token = 12;
        Skip(2);
        return;
      }
    } else if (lead == 0x83) {
      if (InRange(trail, 0x40, 0x96)) cls = 17;
      else if (InRange(trail, 0x97, 0xF0)) {
        Token = 12;
        Skip(2);
        return;
      } else {
        // A trail outside every class: the whole character is one symbol byte pair of kind 1.
        Token = 1;
        Skip(2);
        return;
      }
    } else {
      return;
    }
    Skip(2);
  }
  Token = cls;
  while (true) {
    const unsigned char l = Peek(), t = Peek(1);
    bool take = false;
    switch (cls) {
      // The marks under lead 0x81 extend a run but can't begin one, since a fresh token gets its
      // class from 0x82 or 0x83. Full-width digits with a full-width comma or period between them
      // therefore stay one token.
      case 14: take = (l == 0x82 && InRange(t, 0x4F, 0x58)) || (l == 0x81 && (t == 0x43 || t == 0x44)); break;
      case 15: take = l == 0x82 && (InRange(t, 0x60, 0x79) || InRange(t, 0x81, 0x9A)); break;
      case 16: take = (l == 0x82 && InRange(t, 0x9F, 0xF1)) || (l == 0x81 && (t == 0x5B || t == 0x7C)); break;
      case 17: take = (l == 0x83 && InRange(t, 0x40, 0x96)) || (l == 0x81 && (t == 0x5B || t == 0x7C)); break;
      default: break;
    }
    // A carried class that doesn't fit the first character returns with nothing taken, and
    // NextToken scans the byte afresh.
    if (!take) return;
    Skip(2);
  }
}

void THighlighterParser::KanjiProc() {
  Token = 18;
  while (IsKanjiLead(Peek())) {
    // A lead byte without a trail stops the run; alone it becomes a symbol.
    if (Peek(1) < 0x40) return;
    Skip(2);
  }
}

void THighlighterParser::KanaSymbolProc() {
  Token = 19;
  if (InRange(Peek(), 0xA1, 0xA5)) Skip(1);
}

void THighlighterParser::KanaProc() {
  Token = 20;
  while (InRange(Peek(), 0xA6, 0xDF)) Skip(1);
}

void THighlighterParser::SymbolProc() {
  Token = 1;
  if (!AtRowEnd()) Skip(1);
}

void THighlighterParser::SingleQuotationProc() {
  Token = 24;
  // In a carried token the first quote is not an opening one: it closes the string or begins a
  // doubled quote, so the loop below must see it.
  if (!FContinued && Peek() == '\'') Skip(1);
  while (!AtRowEnd()) {
    if (Peek() == '\'') {
      // A doubled quote stands for a quote inside the string. In 'it''s' the pair in the middle is
      // passed and the last quote closes, giving one token of 7 bytes. A string still open at the
      // row end takes the whole rest of the row.
      if (Peek(1) == '\'') {
        Skip(2);
        continue;
      }
      Skip(1);
      return;
    }
    SkipChar();
  }
}

void THighlighterParser::DoubleQuotationProc() {
  Token = 25;
  if (!FContinued && Peek() == '"') Skip(1);
  while (!AtRowEnd()) {
    if (Peek() == '"') {
      if (Peek(1) == '"') {
        Skip(2);
        continue;
      }
      Skip(1);
      return;
    }
    SkipChar();
  }
}

bool THighlighterParser::IsReserveWord() {
  // A carried token is just the tail of a word, so looking it up could give a false hit;
  // RowEndState has already checked the joined word.
  if (FContinued || Token == 0 || Token == 6 || Token == 7) return false;
  std::int32_t i;
  return Highlighter->ReserveWordList().Find(std::string_view(FText).substr(FTokenPos, FRun - FTokenPos), i);
}

void THighlighterParser::CheckReserveWord(std::uint8_t& Kind) {
  if (IsReserveWord()) Kind = 8;
}

// Turns Data from the state at the start of row Index into the state at the start of the next row.
// If the row wraps, it is scanned together with the row below, to see whether a token crosses the
// boundary at L.
void THighlighterParser::RowEndState(const TRowAttributeStringList& Strings, TRowIndex Index,
                                     TRowAttributeData& Data) {
  const std::uint8_t attr = Strings.RowAttribute(Index);
  if (FRowSpanKinds.test(Data.TokenKind)) {
    Data.WrappedByteCount = 0;
    // A comment goes on into the next row only across a wrap; at a real line end it is over.
    if (attr != raWrapped) Data.TokenKind = 0;
    return;
  }
  const AnsiString& row = Strings.Get(Index);
  // An empty row or one of spaces changes nothing, so an open bracket or carried kind passes
  // through it.
  if (row.find_first_not_of(' ') == AnsiString::npos) return;
  const std::size_t L = row.size();
  AnsiString S = row;
  const bool joined = attr == raWrapped && Index + 1 < Strings.Count();
  if (joined) S += Strings.Get(Index + 1);
  std::int32_t B = Data.BracketIndex;
  std::int32_t V = Data.StateValue1;
  NewData(S, Data);
  std::uint8_t kind;
  while ((kind = NextToken()) != 0) {
    Data.BracketIndex = BracketIndex;
    // B and V follow the latest token, including one that crosses L, while StateValue1 and
    // StateByte in Data are updated just for tokens that end within the row.
    if (kind == 6) B = DrawBracketIndex;
    V = StateValue1;
    if (static_cast<std::size_t>(SourcePos() + TokenLength()) > L) break;
    Data.StateValue1 = StateValue1;
    Data.StateByte = StateByte;
  }
  Data.WrappedByteCount = 0;
  Data.TokenKind = 0;
  const std::size_t start = static_cast<std::size_t>(SourcePos());
  const std::size_t E = start + static_cast<std::size_t>(TokenLength());
  if (kind != 0 && start >= L) {
    // This token lies wholly in the next row, which will scan it itself; a bracket opened by it
    // must not already count as open there.
    Data.BracketIndex = -1;
    return;
  }
  if (kind == 0 || !(start < L && E > L)) return;
  Data.StateValue1 = V;
  if (kind == 6) {
    // The span closed in the joined text, but beyond L, so for the next row it is still open and
    // gets its item back.
    if (Data.BracketIndex == -1) {
      Data.BracketIndex = B;
      const auto& brackets = Highlighter->Brackets();
      if (B >= 0 && B < brackets.Count() && brackets.Items(B).RightBracket().size() > E - L) {
        Data.TokenKind = 6;
        Data.WrappedByteCount = static_cast<std::int32_t>(E - L);
      }
    }
    return;
  }
  // The lookup sees the joined text, so a reserve word split by the wrap is recognised and its
  // rest is carried as kind 8.
  CheckReserveWord(kind);
  Data.TokenKind = kind;
  if (!FRescanKinds.test(kind)) {
    const bool nextWrapped = Index + 1 < Strings.Count() && Strings.RowAttribute(Index + 1) == raWrapped;
    // The token fills the next row to its end and that row wraps too, so it may reach further
    // still. The count stays 0 and the kind's procedure finds the end.
    if (E >= S.size() && nextWrapped) return;
    // The bytes belonging to the next row: a token ending at 13 with L = 10 hands over 3.
    Data.WrappedByteCount = static_cast<std::int32_t>(E - L);
  }
}
