// The values of the viewer settings dialog: section ViewSetting (the editor keys) and section AttachView.
#pragma once

#include <array>
#include <cstdint>

#include "app/EditSettings.h"

class TAppData;

struct TAttachViewValues {
  std::int32_t ImgWidth = 120, ImgHeight = 120;
  // 0-3. Without a stored value pictures are shrunk into the box (1): at their own size (0) a photo would
  // show as a crop of its middle, which is not what a new user takes for a thumbnail.
  std::int32_t GetType = 1;
  // bmp, jpg, exe, txt, html, wmf, eml, avi
  std::array<bool, 8> Types{true, true, false, false, false, false, false, false};
  AnsiString WarningExt = "exe,bat,xls,doc,com,pif,vbs,scr,js,htm,html";
  std::int32_t OpenCommand = 0;  // 0 by association, 1 by ExecApplication
  AnsiString ExecApplication;
  AnsiString ShellExec = "bmp,jpg";

  static constexpr const char* kTypeKeys[8] = {"bmp", "jpg", "exe", "txt", "html", "wmf", "eml", "avi"};
  [[nodiscard]] static TAttachViewValues Read(const tv::IniFile& ini);
  void Write(tv::IniFile& ini) const;
};

struct TViewSettings {
  TEditorKeyValues View = TEditorKeyValues::Defaults();
  TAttachViewValues Attach;

  [[nodiscard]] static TViewSettings Load(const TAppData& app);
  // Checks every field first and writes nothing when one cannot be saved (false); otherwise writes all keys
  // through one load and one save of the settings file.
  [[nodiscard]] bool Save(const TAppData& app) const;
};
