// Font name drop-down: lists the installed scalable fonts; a stored name that is not installed is kept and
// shown as it is, so that saving settings never loses it.
#pragma once

#include <functional>

#include <QComboBox>

#include "platform/core/Strings.h"

class TFontNameComboBox : public QComboBox {
  Q_OBJECT
public:
  explicit TFontNameComboBox(QWidget* parent = nullptr);

  // The chosen name as stored (CP932).
  [[nodiscard]] AnsiString Value() const;
  void SetValue(const AnsiString& name);
  // Fills the list again from the installed fonts (smoothly scalable ones only).
  void Reload();

  // The user picked another font.
  std::function<void(QObject* sender)> OnChange;

private:
  void SelectName(const QString& name);
  int FKeptIndex = -1;  // the item added for a name that is not installed
};
