// The mail highlighter and its parser.
#include "editor/MailHighlighter.h"

namespace {
// "「" and "」" in CP932.
const char* const kLeftKagi = "\x81u";
const char* const kRightKagi = "\x81v";
}  // namespace

// ---- highlighter ----

std::unique_ptr<THighlighterParser> TMailHighlighter::CreateParser() {
  return THighlighterParser::Create<TMailHighlighterParser>(this);
}

void TMailHighlighter::CreateHighlighterColors() {
  THighlighter::CreateHighlighterColors();
  FMail = CreateHighlighterColor();
  FUrl = CreateHighlighterColor();
  FKana = CreateHighlighterColor();
  FPlatformDependent = CreateHighlighterColor();
  for (auto& q : FQuotation) q = CreateHighlighterColor();
  FComment = CreateHighlighterColor();
}

void TMailHighlighter::InitBracketItems() { Brackets().Add(kLeftKagi, kRightKagi); }

void TMailHighlighter::EnumHighlighterColors(std::vector<THighlighterColorEntry>& List) {
  THighlighter::EnumHighlighterColors(List);
  List.push_back({"Mail", FMail.get()});
  List.push_back({"Url", FUrl.get()});
  List.push_back({"Kana", FKana.get()});
  List.push_back({"PlatformDependent", FPlatformDependent.get()});
  for (std::size_t i = 0; i < FQuotation.size(); ++i)
    List.push_back({"Quotation" + std::to_string(i + 1), FQuotation[i].get()});
  List.push_back({"Comment", FComment.get()});
}

// ---- parser ----

void TMailHighlighterParser::InitMethodTable() {
  THighlighterParser::InitMethodTable();
  const auto quotation = static_cast<TProc>(&TMailHighlighterParser::QuotationProc);
  const auto platform = static_cast<TProc>(&TMailHighlighterParser::PlatformDependentProc);
  MethodTable['>'] = quotation;
  MethodTable['|'] = quotation;
  MethodTable['#'] = static_cast<TProc>(&TMailHighlighterParser::CommentProc);
  MethodTable[0x81] = static_cast<TProc>(&TMailHighlighterParser::DBSymbolProc);
  for (int b = 0x85; b <= 0x87; ++b) MethodTable[static_cast<std::size_t>(b)] = platform;
  for (int b = 0xEB; b <= 0xFF; ++b) MethodTable[static_cast<std::size_t>(b)] = platform;
  TokenKindMethodTable[50] = platform;
  for (int k = 51; k <= 58; ++k) TokenKindMethodTable[static_cast<std::size_t>(k)] = quotation;
}

void TMailHighlighterParser::RescanTokenKinds(TTokenKinds& Kinds) {
  Kinds.reset();
  Kinds.set(7);
  for (int k = 51; k <= 58; ++k) Kinds.set(static_cast<std::size_t>(k));
}

void TMailHighlighterParser::RowSpanTokenKinds(TTokenKinds& Kinds) { RescanTokenKinds(Kinds); }

bool TMailHighlighterParser::AtLineStart() const noexcept {
  // Decided by the row's own start state, not by whatever token an earlier row left behind, so the same
  // row gives the same tokens whichever row the parser saw before.
  return FTokenPos == 0 && !Continued() && StateBits != raWrapped;
}

std::size_t TMailHighlighterParser::QuoteMarkLength() const noexcept {
  const unsigned char b = Peek();
  if (b == '>' || b == '|') return 1;
  // "｜", "》", "＞"
  if (b == 0x81 && (Peek(1) == 0x62 || Peek(1) == 0x74 || Peek(1) == 0x84)) return 2;
  return 0;
}

void TMailHighlighterParser::NormalTokenProc() {
  if (BracketIndex == -1 && IsBracket()) BracketProc();
  else if (IsUrl()) UrlProc();
  else if (IsMailAddress()) MailProc();
  else CallMethod(Peek());
}

void TMailHighlighterParser::QuotationProc() {
  const bool carried = Continued() && WrappedTokenKind >= 51 && WrappedTokenKind <= 58;
  if (carried) {
    // A wrapped quotation row goes on at the same level to the end of the row.
    Token = WrappedTokenKind;
  } else if (!AtLineStart()) {
    SymbolProc();
    return;
  } else {
    int level = 0;
    while (level < 8) {
      const std::size_t n = QuoteMarkLength();
      if (n == 0) break;
      ++level;
      Skip(n);
      while (Peek() == ' ') Skip(1);
    }
    Token = static_cast<std::uint8_t>(50 + level);
  }
  while (!AtRowEnd()) Skip(1);
}

void TMailHighlighterParser::CommentProc() {
  if (AtLineStart() || (Continued() && WrappedTokenKind == 7)) THighlighterParser::CommentProc();
  else SymbolProc();
}

void TMailHighlighterParser::DBSymbolProc() {
  if (AtLineStart() && Peek() == 0x81) {
    if (Peek(1) == 0x94) {  // "＃"
      CommentProc();
      return;
    }
    if (QuoteMarkLength() == 2) {
      QuotationProc();
      return;
    }
  }
  THighlighterParser::DBSymbolProc();
}

void TMailHighlighterParser::PlatformDependentProc() {
  const unsigned char lead = Peek(), trail = Peek(1);
  if (lead >= 0xFD) {
    // Single bytes in CP932: taking a second byte would read the text out of step.
    Token = 50;
    Skip(1);
    return;
  }
  if (trail == 0 || trail == '\r' || trail == '\n') {
    // A lead byte without a trail: a stray byte, never swallowing the row end.
    Token = 1;
    Skip(1);
    return;
  }
  if (lead == 0x88 && trail > 0x9E) {
    // An ordinary kanji after a carried platform-dependent character.
    KanjiProc();
    return;
  }
  // Every other pair, the invalid ones included (0x85/0xEB/0xF0 with a trail below 0x40, 0xEF with
  // 0xFD-0xFF), is one platform-dependent character.
  Token = 50;
  Skip(2);
}

THighlighterColor* TMailHighlighterParser::TokenToHighlighterColor() {
  TMailHighlighter& h = Owner();
  if (IsReserveWord()) return &h.Reserve();
  switch (Token) {
    case 6: {
      auto& b = h.Brackets();
      if (DrawBracketIndex >= 0 && DrawBracketIndex < b.Count()) return &b.Items(DrawBracketIndex).ItemColor;
      return nullptr;
    }
    case 7: return &h.Comment();
    case 8: return &h.Reserve();
    case 19: case 20: return &h.Kana();
    case 21: return &h.Url();
    case 22: return &h.Mail();
    case 50: return &h.PlatformDependent();
    default:
      if (Token >= 51 && Token <= 58) return &h.Quotation(Token - 50);
      return nullptr;
  }
}
