// Section Editor as the compose editor settings dialog shows and writes it.
#pragma once

#include "app/EditSettings.h"

class TAppData;

struct TBiltinSettings {
  TEditorKeyValues Values = TEditorKeyValues::Defaults();
  // Every key with the dialog's default; a value that does not convert takes its key's or row's default.
  [[nodiscard]] static TBiltinSettings Load(const TAppData& app);
  // Checks every field first and writes nothing when one cannot be saved (false); otherwise writes every key
  // in the dialog's order, the caret keys after TAB, through one load and one save of the settings file.
  [[nodiscard]] bool Save(const TAppData& app) const;
};
