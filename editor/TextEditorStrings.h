// The editor's line view (Lines): every operation goes to the row store of its editor.
#pragma once

#include <cstdint>

#include "editor/TextEditorScreenStrings.h"

// Raised when LoadFromFile cannot open its file; the text is kept.
class EFOpenError : public Exception {
public:
  using Exception::Exception;
};

// Raised when SaveToFile cannot write its file; the file on disk is left as it was.
class EFCreateError : public Exception {
public:
  using Exception::Exception;
};

class TTextEditorStrings {
public:
  explicit TTextEditorStrings(TTextEditorHost& Editor) : Editor(Editor) {}
  TTextEditorStrings(const TTextEditorStrings&) = delete;
  TTextEditorStrings& operator=(const TTextEditorStrings&) = delete;

  [[nodiscard]] std::int32_t GetCount() const;
  [[nodiscard]] AnsiString Get(std::int32_t Index) const;
  std::int32_t Add(const AnsiString& S);
  void Insert(std::int32_t Index, const AnsiString& S);
  void Put(std::int32_t Index, const AnsiString& S);
  void Delete(std::int32_t Index);
  void Clear();
  [[nodiscard]] AnsiString GetTextStr() const;
  void SetTextStr(const AnsiString& Value);
  // Copies Source's lines through its text, then puts the caret on the last row.
  void Assign(const TTextEditorStrings& Source);
  // Path as the file layer takes it; raises EFOpenError before touching the text when it cannot be opened.
  void LoadFromFile(const AnsiString& FileName);
  // Writes the text as held (CP932, CR LF) to a temporary file beside FileName and renames it over, so a failed
  // write never leaves a part; raises EFCreateError when it cannot be written.
  void SaveToFile(const AnsiString& FileName) const;
  void BeginUpdate();
  void EndUpdate();
  // The row of line Index (with word wrap a line can take several rows).
  [[nodiscard]] TRowIndex LineToRow(std::int32_t Index) const;

  TTextEditorHost& Editor;

private:
  [[nodiscard]] TTextEditorScreenStrings& Store() const { return *Editor.ScreenStrings(); }
  void SetUpdateState(bool Updating);
  void Edit(TRowIndex Row, std::int32_t Count, const AnsiString& Text);
  std::int32_t FUpdateCount = 0;
};
