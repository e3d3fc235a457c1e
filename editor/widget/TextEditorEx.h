// The editor every window places: blank and tab marks, search hits, bracket pairs, guide lines, find next
// and previous, and drag and drop of text and files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QPointer>

#include "editor/TextEditorExCore.h"
#include "editor/TextEditorExMarks.h"
#include "editor/widget/TextEditor.h"

class QDrag;
class QMimeData;

// Files dropped on the editor: the paths (CP932), the keyboard modifiers held, the client point.
using TDropFilesEvent =
    std::function<void(void* Sender, const TDropFiles& Drop, Qt::KeyboardModifiers KeyState, const TPoint& Point)>;

class TTextEditorEx : public TTextEditor {
  Q_OBJECT

public:
  explicit TTextEditorEx(QWidget* Parent = nullptr);
  ~TTextEditorEx() override;

  [[nodiscard]] TTextEditorExMarks& ExMarks() { return *FExMarks; }
  void SetExMarks(const TTextEditorExMarks& Value) { FExMarks->Assign(Value); }
  [[nodiscard]] const AnsiString& FindString() const { return FCore.FindString(); }
  void SetFindString(const AnsiString& Value);
  [[nodiscard]] TExSearchOptions ExSearchOptions() const { return FCore.ExSearchOptions(); }
  void SetExSearchOptions(TExSearchOptions Value);
  [[nodiscard]] TVerticalLines& VerticalLines() { return FVerticalLines; }
  void SetVerticalLines(const TVerticalLines& Value) { FVerticalLines.Assign(Value); }
  // Names of the last dropped files.
  [[nodiscard]] const std::vector<AnsiString>& DropFileList() const { return FCore.DroppedFiles; }

  // Select the next / previous occurrence of FindString; false (nothing moves) when there is none.
  bool FindNext();
  bool FindPrev();
  // The hits of the row's line (kept until the text or the search changes).
  std::int32_t MakeHitList(std::int32_t Row);
  [[nodiscard]] const THitList& HitList() const { return *FHits; }
  // The bracket at (Row, 1-based byte Col) and its partner.
  bool FindParen(std::int32_t Row, std::int32_t Col) { return FCore.FindParen(*FStore, Row, Col); }
  [[nodiscard]] bool ParenFound() const { return FCore.ParenFound; }
  [[nodiscard]] const TParenInfo& ParenInfo1() const { return FCore.Paren1; }
  [[nodiscard]] const TParenInfo& ParenInfo2() const { return FCore.Paren2; }
  [[nodiscard]] TTextEditorExCore& Core() { return FCore; }

  TDropFilesEvent OnDropFiles;

  void ShareRows(TTextEditorBase* Editor) override;
  void DoChange() override;
  void Refresh() override;

protected:
  virtual void DrawDBSpaceMark(std::int32_t X, std::int32_t Y, bool Whole);
  virtual void DrawSpaceMark(std::int32_t X, std::int32_t Y);
  virtual void DrawTabMark(std::int32_t X, std::int32_t Y);
  virtual void DrawFindMark(std::int32_t X1, std::int32_t X2, std::int32_t Y);
  virtual void DrawParenMark(std::int32_t X, std::int32_t Y, const AnsiString& Text);
  virtual void DrawVerticalLine(std::int32_t Index);
  virtual void DrawVerticalLines();
  [[nodiscard]] virtual std::unique_ptr<TTextEditorExMarks> CreateExMarks();

  void PaintRect(QPainter& P, const QRect& R) override;
  void DoCaretMoved() override;
  void DoDrawLine(const TRect& ARect, const AnsiString& LineStr, std::int32_t X, std::int32_t Y, std::int32_t Index,
                  bool IsSelected) override;

  // Drag and drop.
  virtual void DoDropFiles(const TDropFiles& Drop, Qt::KeyboardModifiers KeyState, const TPoint& Point);
  // Text dropped at Point: foreign Text goes in there; an own drop moves (or with Copy copies) the selection.
  // StandIns: the "?" of Text that stand for characters the rows cannot hold.
  virtual void DropText(const AnsiString& Text, bool Own, const TPoint& Point, bool Copy,
                        const TStandInList& StandIns = {});
  virtual void MoveCaretToPoint(const TPoint& Point);
  virtual void RestoreDragCaret();
  virtual void SaveDragCaret();
  // Runs the drag of the selected text (blocking until it ends).
  virtual void StartDrag();
  // The two halves of StartDrag around the platform's drag loop.
  [[nodiscard]] std::unique_ptr<QMimeData> BeginOwnDrag();
  void EndOwnDrag();
  [[nodiscard]] bool IsOwnDrag(const QDropEvent* Event) const;

  void mousePressEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dragLeaveEvent(QDragLeaveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

private:
  void ExMarksChanged();
  void InvalidateParenRows(const TParenInfo& A, const TParenInfo& B, bool Found);
  // Drag data: local files first, then text.
  [[nodiscard]] bool AcceptsDrag(const QMimeData* Data) const;

  std::unique_ptr<TTextEditorExMarks> FExMarks;
  TTextEditorExCore FCore;
  TVerticalLines FVerticalLines;
  const THitList* FHits;
  THitList FNoHits;
  QPainter* FPainter = nullptr;  // set while painting

  // Drag state.
  bool FOwnDrag = false;
  const QMimeData* FOwnData = nullptr;  // the data of the running own drag
  std::int32_t FDragRow = 0;
  TDisplayCol FDragCol = 0;
};
