// A fake editor for the row store: caret, metrics and a log of what the store asked it to repaint.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "EditorTestUtil.h"
#include "editor/TextEditorHost.h"
#include "editor/TextEditorScreenStrings.h"
#include "editor/TextEditorStrings.h"

// Each getter answers from a public field or a fixed value, and each setter stores what it is
// given with no clamping and no log entry, so a test sees exactly what the store wrote.
class TFakeEditor : public TTextEditorHost {
public:
  // Several fakes can share one store when the test passes the same pointer; by default each gets
  // its own. Store is declared before Lines, so it exists when Lines receives *this, while the
  // fields declared after Lines are not initialised yet. Registration waits for the body, when all
  // members are ready.
  explicit TFakeEditor(std::shared_ptr<TTextEditorScreenStrings> store = std::make_shared<TTextEditorScreenStrings>())
      : Store(std::move(store)), Lines(*this) {
    Store->AddEditor(this);
  }
  // The store may outlive this editor through another shared_ptr, so the raw pointer given to
  // AddEditor has to be withdrawn here.
  ~TFakeEditor() override { Store->RemoveEditor(this); }

  TTextEditorScreenStrings* ScreenStrings() override { return Store.get(); }
  bool Focused() const override { return HasFocus; }
  std::int32_t CaretRow() const override { return Row; }
  std::int32_t CaretCol() const override { return Col; }
  void SetRow(std::int32_t r) override { Row = r; }
  void SetCol(std::int32_t c) override { Col = c; }
  std::int32_t TopRow() const override { return Top; }
  void SetTopRow(std::int32_t r) override { Top = r; }
  // Drops the offset: Col keeps its old value.
  void SetCaretByOffset(std::int32_t r, std::int32_t) override { Row = r; }
  THighlighter* ActiveHighlighter() override { return Highlighter; }
  std::int32_t RowHeight() const override { return 1; }
  std::int32_t ScreenHeight() const override { return Screen; }
  std::int32_t TabSpaceCount() const override { return Tab; }
  // Counted and not logged, so Log holds only range, scroll and whole-client requests.
  void InvalidateRow(std::int32_t) override { ++Invalidated; }
  // InvalidateRows(2, 5) logs "rows 2..5"; tests that compare Log depend on this exact text and on
  // the call order.
  void InvalidateRows(std::int32_t a, std::int32_t b) override { Log.push_back("rows " + std::to_string(a) + ".." + std::to_string(b)); }
  void ScrollImagebarRows(std::int32_t a, std::int32_t d) override { Log.push_back("image " + std::to_string(a) + " " + std::to_string(d)); }
  void ScrollTextRows(std::int32_t a, std::int32_t d) override { Log.push_back("scroll " + std::to_string(a) + " " + std::to_string(d)); }
  void InvalidateLeftbar(std::int32_t a, std::int32_t b) override { Log.push_back("left " + std::to_string(a) + ".." + std::to_string(b)); }
  void InvalidateClient() override { Log.push_back("all"); }
  std::int32_t VisibleRowCount() const override { return Visible; }
  bool ImagebarVisible() const override { return Imagebar; }
  TLeftbarNumbers LeftbarNumbers() const override { return Numbers; }
  // The count goes up before the hook runs, so a hook reading Changes sees the current change
  // included.
  void DoChange() override { ++Changes; if (OnDoChange) OnDoChange(); }

  std::shared_ptr<TTextEditorScreenStrings> Store;
  TTextEditorStrings Lines;
  THighlighter* Highlighter = nullptr;
  bool HasFocus = false;
  // RowHeight is fixed at 1, so Screen = 8 is a height of eight rows. Visible is set separately
  // and does not follow Screen.
  std::int32_t Row = 0, Col = 0, Top = 0, Screen = 8, Tab = 8, Visible = 10;
  bool Imagebar = false;
  TLeftbarNumbers Numbers = TLeftbarNumbers::None;
  int Invalidated = 0, Changes = 0;
  std::function<void()> OnDoChange;
  std::vector<std::string> Log;
};
