// The editor's line view.
#include "editor/TextEditorStrings.h"

#include <cstdio>
#include <memory>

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
    SetTextToList(Value, s);
    const char lastByte = Value.back();
    if (lastByte != '\n' && lastByte != '\r' && Value.find('\0') == AnsiString::npos && s.Count() > 0)
      s.SetRowAttribute(s.Count() - 1, raLast);
    else if (Value.find('\0') != AnsiString::npos && s.Count() > 0) {
      // The text ends at the NUL: its last line has a line end only when the byte before the NUL is one.
      const std::size_t nul = Value.find('\0');
      if (nul == 0 || (Value[nul - 1] != '\n' && Value[nul - 1] != '\r')) s.SetRowAttribute(s.Count() - 1, raLast);
    }
  }
  if (s.WordWrap()) s.WrapAllRows();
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
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(FileName.c_str(), "rb"), &std::fclose);
  if (!f) throw EFOpenError("Cannot open file \"" + FileName + "\"");
  BeginUpdate();
  TTextEditorScreenStrings& s = Store();
  s.Clear();
  // One pass, one set of rules: CR, LF or CR LF end a line (also across blocks), 0x1A or NUL ends the text.
  char block[8192];
  AnsiString line;
  bool pendingCr = false, open = false, stop = false;
  std::size_t got;
  while (!stop && (got = std::fread(block, 1, sizeof block, f.get())) > 0) {
    std::size_t i = 0;
    if (pendingCr && block[0] == '\n') i = 1;
    pendingCr = false;
    for (; i < got; ++i) {
      const char c = block[i];
      if (c == '\x1A' || c == '\0') {
        stop = true;
        break;
      }
      if (c == '\r' || c == '\n') {
        s.Add(std::move(line));
        line.clear();
        open = false;
        if (c == '\r') {
          if (i + 1 < got) {
            if (block[i + 1] == '\n') ++i;
          } else {
            pendingCr = true;
          }
        }
        continue;
      }
      // A run of ordinary bytes is copied at once.
      std::size_t e = i;
      while (e < got && block[e] != '\r' && block[e] != '\n' && block[e] != '\x1A' && block[e] != '\0') ++e;
      line.append(block + i, e - i);
      open = true;
      i = e - 1;
    }
  }
  if (open) {
    const TRowIndex r = s.Add(std::move(line));
    s.SetRowAttribute(r, raLast);
  }
  if (s.WordWrap()) s.WrapAllRows();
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
