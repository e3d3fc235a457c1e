// A drop-down list whose rows are painted by the subclass at a fixed row height, with the height rules the
// pickers share (the box's height sets the row height, the font never outgrows a row).
#pragma once

#include <QComboBox>

class QPainter;

class TOwnerDrawComboBox : public QComboBox {
  Q_OBJECT
public:
  explicit TOwnerDrawComboBox(QWidget* parent = nullptr);

  [[nodiscard]] int ItemHeight() const noexcept { return FItemHeight; }
  // Also shrinks a taller font to the row, never below 12 pixels.
  void SetItemHeight(int height);

  // Paints row `index` (-1: nothing selected) into rect; `selected` picks the highlight colours.
  virtual void DrawItem(QPainter& painter, const QRect& rect, int index, bool selected) = 0;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Fills rect with the background of its state and sets the pen for the text.
  void FillRow(QPainter& painter, const QRect& rect, bool selected) const;

private:
  int FItemHeight = 16;
  bool FAdjusting = false;
};

// Pixel height of a font as the settings measure it (the character height).
[[nodiscard]] int FontPixelHeight(const QFont& font);
