// What the row store needs of an editor that shows it; the editor widget implements it, tests fake it.
#pragma once

#include <cstdint>

class THighlighter;
class TTextEditorScreenStrings;

// Left-bar numbering as the screen update needs it.
enum class TLeftbarNumbers { None, nmRow, nmLine };

class TTextEditorHost {
public:
  TTextEditorHost() = default;
  TTextEditorHost(const TTextEditorHost&) = delete;
  TTextEditorHost& operator=(const TTextEditorHost&) = delete;
  virtual ~TTextEditorHost() = default;

  // The store this editor shows (Lines works on it).
  [[nodiscard]] virtual TTextEditorScreenStrings* ScreenStrings() = 0;
  [[nodiscard]] virtual bool Focused() const { return false; }
  // Explicit stand-in for the component's loading state: wrap and parse wait until it ends.
  [[nodiscard]] virtual bool Loading() const { return false; }

  // Caret and view (rows 0-based, display columns 0-based).
  [[nodiscard]] virtual std::int32_t CaretRow() const = 0;
  [[nodiscard]] virtual std::int32_t CaretCol() const = 0;
  virtual void SetRow(std::int32_t Row) = 0;
  virtual void SetCol(std::int32_t Col) = 0;
  [[nodiscard]] virtual std::int32_t TopRow() const { return 0; }
  virtual void SetTopRow(std::int32_t) {}
  virtual void SetCaretByOffset(std::int32_t Row, std::int32_t Offset) = 0;
  virtual void HideCaretNested() {}
  virtual void ShowCaretNested() {}
  virtual void CleanSelection() {}
  // Lines' update nesting, editor side (caret and underline hidden, lines-updating flag, redraw off).
  virtual void LinesUpdateState(bool) {}
  // Word wrap is about to cut the rows anew, and has done so: an editor that can keeps its caret on the same
  // character; by default the caret goes to the start of its row.
  virtual void RowsRewrapping() {}
  virtual void RowsRewrapped() { SetCol(0); }

  // Parsing: the active highlighter, the metrics that bound a re-parse, the tab width of the column map.
  [[nodiscard]] virtual THighlighter* ActiveHighlighter() = 0;
  [[nodiscard]] virtual std::int32_t RowHeight() const = 0;
  [[nodiscard]] virtual std::int32_t ScreenHeight() const = 0;
  [[nodiscard]] virtual std::int32_t TabSpaceCount() const { return 8; }
  [[nodiscard]] virtual bool InitBracketsFull() const { return false; }

  // Painting.
  virtual void InvalidateRow(std::int32_t) {}
  virtual void InvalidateRows(std::int32_t, std::int32_t) {}
  virtual void ScrollImagebarRows(std::int32_t, std::int32_t) {}
  virtual void ScrollTextRows(std::int32_t, std::int32_t) {}
  virtual void InvalidateLeftbar(std::int32_t, std::int32_t) {}
  // The whole client area below the top margin, updated at once.
  virtual void InvalidateClient() {}
  [[nodiscard]] virtual std::int32_t VisibleRowCount() const { return 0; }
  [[nodiscard]] virtual bool ImagebarVisible() const { return false; }
  [[nodiscard]] virtual TLeftbarNumbers LeftbarNumbers() const { return TLeftbarNumbers::None; }

  // The store changed (its update nesting ended): the editor runs its screen update and change event.
  virtual void DoChange() {}
  // Metrics, scroll bars and a full repaint.
  virtual void Refresh() {}
};
