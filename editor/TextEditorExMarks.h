// Option objects of the extended editor: its five marks and its vertical guide lines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "editor/TextEditorOptions.h"

class TTextEditorExMarks : public TNotifyPersistent {
public:
  TTextEditorExMarks();
  void Assign(const TTextEditorExMarks& Source);
  [[nodiscard]] bool AnyVisible() const noexcept;
  TTextEditorMark DBSpaceMark, SpaceMark, TabMark, FindMark, ParenMark;
};

class TVerticalLines;

class TVerticalLine {
public:
  explicit TVerticalLine(TVerticalLines& Collection) : FCollection(Collection) {}
  TVerticalLine(const TVerticalLine&) = delete;
  TVerticalLine& operator=(const TVerticalLine&) = delete;

  [[nodiscard]] std::int32_t Position() const noexcept { return FPosition; }
  // The column before the last change of Position (to repaint where the line was).
  [[nodiscard]] std::int32_t OldPosition() const noexcept { return FOldPosition; }
  [[nodiscard]] TColor Color() const noexcept { return FColor; }
  [[nodiscard]] bool Visible() const noexcept { return FVisible; }
  // A negative column is ignored.
  void SetPosition(std::int32_t Value);
  void SetColor(TColor Value);
  void SetVisible(bool Value);
  void Assign(const TVerticalLine& Source);

private:
  void Changed();
  TVerticalLines& FCollection;
  std::int32_t FPosition = 0, FOldPosition = 0;
  TColor FColor = clBlack;
  bool FVisible = true;
};

// The guide lines; any change of a line runs Update, which repaints the owning editor (OnUpdate).
class TVerticalLines : public TNotifyCollection {
public:
  TVerticalLine& Add();
  void Delete(std::int32_t Index);
  void Clear();
  [[nodiscard]] std::int32_t Count() const noexcept { return static_cast<std::int32_t>(FItems.size()); }
  [[nodiscard]] TVerticalLine& Items(std::int32_t Index) { return *FItems.at(static_cast<std::size_t>(Index)); }
  [[nodiscard]] const TVerticalLine& Items(std::int32_t Index) const { return *FItems.at(static_cast<std::size_t>(Index)); }
  void Assign(const TVerticalLines& Source);
  void Update(void* Item) override;

  std::function<void()> OnUpdate;

private:
  std::vector<std::unique_ptr<TVerticalLine>> FItems;
};
