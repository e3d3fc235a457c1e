// Test helpers: CP932 literals from UTF-8 source, a small highlighter with brackets, quotes, URLs and mail.
#pragma once

#include <iconv.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "editor/Highlighter.h"

// UTF-8 literal -> CP932 bytes.
inline std::string Sj(std::u8string_view s) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv");
  std::string in(reinterpret_cast<const char*>(s.data()), s.size());
  std::string out(in.size() * 2 + 4, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) throw std::runtime_error("iconv conversion");
  out.resize(out.size() - ol);
  return out;
}

// Parser of the test highlighter: quotes are strings, "#" starts a comment, URLs and addresses are tokens.
class TTestParser : public THighlighterParser {
public:
  using THighlighterParser::THighlighterParser;
  THighlighterColor* TokenToHighlighterColor() override { return nullptr; }

protected:
  void InitMethodTable() override {
    THighlighterParser::InitMethodTable();
    MethodTable['"'] = &TTestParser::DoubleQuotationProc;
    MethodTable['\''] = &TTestParser::SingleQuotationProc;
    MethodTable['#'] = &TTestParser::CommentProc;
  }
  void NormalTokenProc() override {
    if (BracketIndex == -1 && IsBracket()) BracketProc();
    else if (IsUrl()) UrlProc();
    else if (IsMailAddress()) MailProc();
    else CallMethod(Peek());
  }
};

class TTestHighlighter : public THighlighter {
public:
  std::unique_ptr<THighlighterParser> CreateParser() override { return THighlighterParser::Create<TTestParser>(this); }

protected:
  void InitBracketItems() override {
    Brackets().Add(Sj(u8"「"), Sj(u8"」"));
    Brackets().Add("<B>", "</B>");
  }
};
