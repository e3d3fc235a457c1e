// Reading and writing the viewer settings.
#include "app/ViewSettings.h"

#include "app/AppData.h"
#include "platform/core/IniFile.h"

namespace {

// Carries the viewer settings between the settings file and two value structs, the editor keys and
// the attachment values. Load opens the file once and hands it to both readers. Save first checks
// the digit count, then lets both writers change one loaded copy before it goes back to disk.
const char* const kSection = "AttachView";

// A missing key and text that is no integer both give def, so a damaged value cannot be told from
// an unset one.
std::int32_t ReadInt(const tv::IniFile& ini, const char* key, std::int32_t def) {
  if (!ini.ValueExists(kSection, key)) return def;
  return ParseIniInteger(ini.ReadString(kSection, key, "")).value_or(def);
}

}  // namespace

TAttachViewValues TAttachViewValues::Read(const tv::IniFile& ini) {
  TAttachViewValues v;
  v.ImgWidth = ReadInt(ini, "ImgWidth", v.ImgWidth);
  v.ImgHeight = ReadInt(ini, "ImgHeight", v.ImgHeight);
  v.GetType = ReadInt(ini, "GetType", v.GetType);
  // Out of range means back to the default, not to the nearest end: a stored 7 becomes 1, not 3.
  if (v.GetType < 0 || v.GetType > 3) v.GetType = TAttachViewValues{}.GetType;
  for (std::size_t i = 0; i < v.Types.size(); ++i) v.Types[i] = ReadInt(ini, kTypeKeys[i], v.Types[i] ? 1 : 0) != 0;
  v.WarningExt = ini.ReadString(kSection, "WarningExt", v.WarningExt);
  // Folds any non-zero number into 1, so a stored 5 also means ExecApplication.
  v.OpenCommand = ReadInt(ini, "OpenCommand", 0) == 0 ? 0 : 1;
  v.ExecApplication = ini.ReadString(kSection, "ExecApplication", v.ExecApplication);
  v.ShellExec = ini.ReadString(kSection, "ShellExec", v.ShellExec);
  return v;
}

void TAttachViewValues::Write(tv::IniFile& ini) const {
  ini.WriteInteger(kSection, "ImgWidth", ImgWidth);
  ini.WriteInteger(kSection, "ImgHeight", ImgHeight);
  ini.WriteInteger(kSection, "GetType", GetType);
  for (std::size_t i = 0; i < Types.size(); ++i) ini.WriteBool(kSection, kTypeKeys[i], Types[i]);
  ini.WriteString(kSection, "ExecApplication", ExecApplication);
  ini.WriteString(kSection, "ShellExec", ShellExec);
  ini.WriteString(kSection, "WarningExt", WarningExt);
  ini.WriteInteger(kSection, "OpenCommand", OpenCommand);
}

TViewSettings TViewSettings::Load(const TAppData& app) {
  const tv::IniFile ini(app.IniFileName());
  TViewSettings s;
  s.View = TEditorKeyValues::Read(ini, "ViewSetting");
  s.Attach = TAttachViewValues::Read(ini);
  return s;
}

bool TViewSettings::Save(const TAppData& app) const {
  // Tested before the file is opened, so a refusal leaves it untouched.
  if (!View.LeftBarColumnValid()) return false;
  tv::IniFile ini(app.IniFileName());
  View.Write(ini, "ViewSetting", false);
  Attach.Write(ini);
  ini.Save();
  return true;
}
