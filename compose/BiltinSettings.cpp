// Reading and writing section Editor for the compose editor settings dialog.
#include "compose/BiltinSettings.h"

#include "app/AppData.h"
#include "platform/core/IniFile.h"

TBiltinSettings TBiltinSettings::Load(const TAppData& app) {
  TBiltinSettings s;
  s.Values = TEditorKeyValues::Read(tv::IniFile(app.IniFileName()), "Editor");
  return s;
}

bool TBiltinSettings::Save(const TAppData& app) const {
  if (!Values.LeftBarColumnValid()) return false;
  tv::IniFile ini(app.IniFileName());
  Values.Write(ini, "Editor", true);
  ini.Save();
  return true;
}
