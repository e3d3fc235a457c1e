// Applies the editor keys of one settings section (ViewSetting for the viewers, Editor for the compose
// window) to an editor and the mail highlighter that colours it.
#pragma once

#include "platform/core/Strings.h"

class TAppData;
class TMailHighlighter;
class TTextEditorEx;

class TEditSettingsLoader {
public:
  explicit TEditSettingsLoader(const TAppData& appData) : FAppData(appData) {}
  // One read of the settings file; nothing is written. An absent colour entry takes the settings dialogs'
  // default for it (see DefaultSelection for the selection); one that does not parse is skipped and the
  // load goes on. The highlighter is expected to hold the eight bracket items of SetupMailBrackets.
  void LoadEditorSettings(const AnsiString& section, TTextEditorEx& editor, TMailHighlighter& highlighter) const;

private:
  const TAppData& FAppData;
};

// Replaces the highlighter's bracket items by the eight the settings colour: 「」 （） ｛｝ 『』 【】 and
// <B> <I> <U> spans, the last three bold, italic and underlined.
void SetupMailBrackets(TMailHighlighter& highlighter);
