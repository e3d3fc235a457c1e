// Test helpers for the concrete highlighters: tokens of a row and start states of a list of rows.
#pragma once

#include <ostream>
#include <vector>

#include "editor/Highlighter.h"

struct HlTok {
  int kind;
  int pos;
  int len;
  bool operator==(const HlTok&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const HlTok& t) {
  return o << "{" << t.kind << "," << t.pos << "," << t.len << "}";
}

// Tokens of one row with parser p (made fresh when null); stops after Limit tokens.
inline std::vector<HlTok> HlTokens(THighlighter& h, const std::string& row, const TRowAttributeData& start = {},
                                   THighlighterParser* p = nullptr, int Limit = 100000) {
  std::unique_ptr<THighlighterParser> own;
  if (p == nullptr) {
    own = h.CreateParser();
    p = own.get();
  }
  p->NewData(row, start);
  std::vector<HlTok> out;
  for (int i = 0; i < Limit; ++i) {
    const int k = p->NextToken();
    if (k == 0) break;
    out.push_back({k, p->SourcePos(), p->TokenLength()});
  }
  return out;
}

struct HlRow {
  std::string text;
  int attr;  // 0 line end, 1 wrapped, 2 last
};

// Start state of every row, chained with RowEndState as the row store does (StateBits = attribute above).
inline std::vector<TRowAttributeData> HlStates(THighlighter& h, const std::vector<HlRow>& rows) {
  TRowAttributeStringList list;
  for (const auto& r : rows) list.SetRowAttribute(list.Add(r.text), static_cast<std::uint32_t>(r.attr));
  auto p = h.CreateParser();
  std::vector<TRowAttributeData> out;
  TRowAttributeData d;
  for (TRowIndex i = 0; i < list.Count(); ++i) {
    d.RowAttribute = list.RowAttribute(i);
    out.push_back(d);
    p->RowEndState(list, i, d);
    d.StateBits = list.RowAttribute(i);
  }
  return out;
}
