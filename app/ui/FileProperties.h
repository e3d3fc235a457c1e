// A file's properties in a small dialog of our own: name, folder, size, MIME type, modified time, permissions.
#pragma once

#include <vector>

#include "platform/core/Strings.h"

class QWidget;

// The dialog's lines for a file (label and value, UTF-16 for the widgets).
struct TFileProperty {
  const char8_t* Label;
  AnsiString Value;  // CP932
};
[[nodiscard]] std::vector<TFileProperty> FileProperties(const AnsiString& fileName);
// Shows them modally.
void ShowFileProperties(const AnsiString& fileName, QWidget* parent = nullptr);
