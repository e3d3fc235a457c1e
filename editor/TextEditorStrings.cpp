// The editor's line view.
#include "editor/TextEditorStrings.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/core/Files.h"

TRowIndex TTextEditorStrings::LineToRow(std::int32_t Index) const {
  const TTextEditorScreenStrings& s = Store();
  if (!s.WordWrap()) return Index;
  if (Index < 1) return 0;
  std::int32_t ends = 0;
  for (TRowIndex r = 0; r < s.Count(); ++r) {
    if (s.RowAttribute(r) == raCrLf || r == s.Count() - 1) {
      if (++ends == Index) return r + 1;
    }
  }
  return s.Count();
}

std::int32_t TTextEditorStrings::GetCount() const {
  const TTextEditorScreenStrings& s = Store();
  if (!s.WordWrap()) return s.Count();
  std::int32_t n = 0;
  for (TRowIndex r = 0; r < s.Count(); ++r)
    if (s.RowAttribute(r) != raWrapped) ++n;
  if (s.Count() > 0 && s.RowAttribute(s.Count() - 1) == raWrapped) ++n;
  return n;
}

AnsiString TTextEditorStrings::Get(std::int32_t Index) const {
  const TTextEditorScreenStrings& s = Store();
  if (!s.WordWrap()) return s.Get(Index);
  std::uint8_t attr;
  std::int32_t n;
  AnsiString t;
  s.RowsText(LineToRow(Index), -1, attr, n, t);
  while (t.size() >= 2 && t.compare(t.size() - 2, 2, "\r\n") == 0) t.resize(t.size() - 2);
  return t;
}

void TTextEditorStrings::Edit(TRowIndex Row, std::int32_t Count, const AnsiString& Text) {
  Editor.CleanSelection();
  Editor.HideCaretNested();
  Store().UpdateText(Row, Count, Text);
  Editor.SetCaretByOffset(Row, static_cast<std::int32_t>(Text.size()));
  Editor.ShowCaretNested();
}

std::int32_t TTextEditorStrings::Add(const AnsiString& S) {
  const std::int32_t before = GetCount();
  TTextEditorScreenStrings& s = Store();
  if (s.Count() > 0 && s.RowAttribute(s.Count() - 1) != raCrLf) {
    const TRowIndex last = s.Count() - 1;
    Edit(last, 1, s.Get(last) + "\r\n" + S);
  } else {
    Edit(s.Count(), 0, S + "\r\n");
  }
  return before;
}

void TTextEditorStrings::Insert(std::int32_t Index, const AnsiString& S) {
  const TRowIndex r = LineToRow(Index);
  if (r == Store().Count()) Add(S);
  else Edit(r, 0, S + "\r\n");
}

void TTextEditorStrings::Put(std::int32_t Index, const AnsiString& S) {
  TTextEditorScreenStrings& s = Store();
  const TRowIndex r = LineToRow(Index);
  const TRowIndex e = s.LineEndRow(r);
  Edit(r, e - r + 1, s.ScreenRowAttribute(e) == raCrLf ? S + "\r\n" : S);
}

void TTextEditorStrings::Delete(std::int32_t Index) {
  TTextEditorScreenStrings& s = Store();
  const TRowIndex r = LineToRow(Index);
  Editor.CleanSelection();
  Editor.HideCaretNested();
  s.UpdateText(r, s.LineEndRow(r) - s.LineStartRow(r) + 1, "");
  Editor.SetRow(r);
  Editor.SetCol(0);
  Editor.ShowCaretNested();
}

void TTextEditorStrings::Clear() { Store().Clear(); }

AnsiString TTextEditorStrings::GetTextStr() const { return Store().Text(); }

void TTextEditorStrings::SetTextStr(const AnsiString& Value) {
  BeginUpdate();
  TTextEditorScreenStrings& s = Store();
  s.Clear();
  if (!Value.empty()) {
    // CR, LF or CR LF end a line and a NUL ends the text; each line goes in wrapped, once.
    const std::size_t nul = Value.find('\0');
    const std::string_view text(Value.data(), std::min(nul, Value.size()));
    s.ReserveRowsForText(text.size());
    std::size_t pos = 0;
    do {
      std::size_t end = pos;
      while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
      s.AppendLineRows(text.substr(pos, end - pos), raCrLf);
      pos = end;
      if (pos < text.size() && text[pos] == '\r') ++pos;
      if (pos < text.size() && text[pos] == '\n') ++pos;
    } while (pos < text.size());
    // The last line has a line end only when the text (up to a NUL) ends with one.
    if (text.empty() || (text.back() != '\n' && text.back() != '\r')) s.SetRowAttribute(s.Count() - 1, raLast);
  }
  s.ParseAllRows();
  EndUpdate();
}

void TTextEditorStrings::Assign(const TTextEditorStrings& Source) {
  SetTextStr(Source.GetTextStr());
  const TTextEditorScreenStrings& s = Store();
  Editor.SetRow(std::max(0, s.Count() - 1));
  Editor.SetCol(0);
}

void TTextEditorStrings::LoadFromFile(const AnsiString& FileName) {
  // Open first: a file that cannot be opened leaves the text as it was.
  // The name is CP932 like every path in memory; the file system spells it in UTF-8.
  const std::string systemName = tv::ToSystemPath(FileName);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(systemName.c_str(), "rb"), &std::fclose);
  if (!f) throw EFOpenError("Cannot open file \"" + FileName + "\"");
  BeginUpdate();
  TTextEditorScreenStrings& s = Store();
  s.Clear();
  std::error_code ec;
  const std::uintmax_t fileSize = std::filesystem::file_size(systemName, ec);
  const std::size_t sizeHint = ec ? 0 : static_cast<std::size_t>(fileSize);
  s.ReserveRowsForText(sizeHint);
  // One pass, one set of rules: CR, LF or CR LF end a line (also across blocks), 0x1A or NUL ends the text.
  // A line that lies within a block goes to the store straight from it; only one that crosses a block end is
  // gathered in `line`.
  char block[8192];
  AnsiString line;
  auto gather = [&](const char* p, std::size_t n) {
    // A line longer than a block may be the whole file: make room once instead of doubling through it.
    if (line.size() + n > line.capacity() && line.size() + n > sizeof block)
      line.reserve(std::max({line.size() + n, sizeHint, 2 * line.capacity()}));
    line.append(p, n);
  };
  bool pendingCr = false, stop = false;
  std::size_t got;
  while (!stop && (got = std::fread(block, 1, sizeof block, f.get())) > 0) {
    std::size_t i = 0;
    if (pendingCr && block[0] == '\n') i = 1;
    pendingCr = false;
    while (i < got) {
      std::size_t e = i;
      while (e < got && block[e] != '\r' && block[e] != '\n' && block[e] != '\x1A' && block[e] != '\0') ++e;
      if (e == got) {
        gather(block + i, e - i);
        break;
      }
      const char c = block[e];
      if (c == '\x1A' || c == '\0') {
        gather(block + i, e - i);
        stop = true;
        break;
      }
      if (line.empty()) {
        s.AppendLineRows(std::string_view(block + i, e - i), raCrLf);
      } else {
        line.append(block + i, e - i);
        s.AppendLineRows(line, raCrLf);
        line.clear();
      }
      i = e + 1;
      if (c == '\r') {
        if (i < got) {
          if (block[i] == '\n') ++i;
        } else {
          pendingCr = true;
        }
      }
    }
  }
  if (!line.empty()) s.AppendLineRows(line, raLast);
  s.ParseAllRows();
  for (auto* e : s.Editors()) e->Refresh();
  EndUpdate();
}

void TTextEditorStrings::BeginUpdate() {
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TTextEditorStrings::EndUpdate() {
  if (FUpdateCount <= 0) return;
  if (--FUpdateCount == 0) SetUpdateState(false);
}

void TTextEditorStrings::SetUpdateState(bool Updating) {
  TTextEditorScreenStrings& s = Store();
  if (Updating) {
    s.BeginUpdate();
    Editor.LinesUpdateState(true);
  } else {
    s.EndUpdate();
    Editor.LinesUpdateState(false);
    for (auto* e : s.Editors()) e->Refresh();
  }
}

void TTextEditorStrings::SaveToFile(const AnsiString& FileName) const {
  if (!tv::ReplaceFileAtomic(FileName, GetTextStr(), false))
    throw EFCreateError("Cannot create file \"" + FileName + "\"");
}
