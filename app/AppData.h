// TAppData: the run-time object that carries the shown account, folder and mail, and the program settings
// helpers (typed ini reads and writes, multi-line values, colours), file moves and path placeholders.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/Strings.h"
#include "platform/core/WinColor.h"

// Colour to settings text: its name when it has one, else "$" and 8 upper-case hex digits.
[[nodiscard]] AnsiString ColorToText(TColor color);
// Settings text to colour: a name (ASCII case ignored) or a number (decimal, "$" or "0x" hex); nullopt otherwise.
[[nodiscard]] std::optional<TColor> TextToColor(const AnsiString& text);
// Integer as the settings store it: decimal, or "$" / "0x" hexadecimal (a 32-bit pattern); nullopt otherwise.
[[nodiscard]] std::optional<std::int32_t> ParseIniInteger(const AnsiString& text);

namespace tv {
class SoundPlayerBase;
}

// What the path placeholders of tool command lines and macro paths stand for.
struct TPathMacroValues {
  AnsiString RootDir;       // the data root
  AnsiString ExeName;       // the running executable's file name
  AnsiString UserName;
  AnsiString FolderDir;
  AnsiString MailFileName;
  AnsiString AttachDir;
  AnsiString AttachName;
};
// The one rule of the nine placeholders, for menu, start-up and list-select tools, the run dialog and macro
// paths alike: in this order, every occurrence, ASCII case ignored, each applied to the result of the one
// before: %WQ% a double quote, %PATH% FolderDir + "/" + MailFileName, %DIR% FolderDir, %FILENAME%
// MailFileName, %DRIVE% nothing (no drives here), %USER% UserName, %EXENAME% ExeName, %EXEDIR% RootDir (on
// the original platform the program's own directory, where tools and macros were kept beside it), %APATH%
// AttachDir + "/" + AttachName.
[[nodiscard]] AnsiString ExpandPathMacroText(const AnsiString& text, const TPathMacroValues& values);

class TAppData;

// A header-check sound list (the entries of section Pop3HeaderSound or SmtpHeaderSound, in list order: field
// name, text, sound): plays the sound of the first entry whose field in the mail's header holds the text, raw or
// with its encoded words decoded. Returns the entry's index, -1 when none matched.
int PlayHeaderSound(const TAppData& app, const std::vector<AnsiString>& headers, const std::vector<AnsiString>& texts,
                    const std::vector<AnsiString>& sounds, std::string_view mailSource);

class TAppData {
public:
  // rootDir: the data root, without trailing "/".
  explicit TAppData(AnsiString rootDir);
  TAppData(const TAppData&) = delete;
  TAppData& operator=(const TAppData&) = delete;

  const AnsiString& FolderCaption() const { return FFolderCaption; }
  const AnsiString& RootDir() const { return FRootDir; }
  const AnsiString& UserName() const { return FUserName; }
  const AnsiString& FolderDir() const { return FFolderDir; }
  const AnsiString& MailFileName() const { return FMailFileName; }
  const AnsiString& TransferUser() const { return FTransferUser; }
  const AnsiString& AttachDir() const { return FAttachDir; }
  bool HasAttachment() const { return FHasAttachment; }
  const AnsiString& AttachName() const { return FAttachName; }
  std::int32_t ViewMode() const { return FViewMode; }

  void SetFolderCaption(const AnsiString& v) { FFolderCaption = v; }
  void SetUserName(const AnsiString& v) { FUserName = v; }
  void SetFolderDir(const AnsiString& v) { FFolderDir = v; }
  void SetMailFileName(const AnsiString& v) { FMailFileName = v; }
  void SetTransferUser(const AnsiString& v) { FTransferUser = v; }
  void SetAttachDir(const AnsiString& v) { FAttachDir = v; }
  void SetHasAttachment(bool v) { FHasAttachment = v; }
  void SetAttachName(const AnsiString& v) { FAttachName = v; }
  void SetViewMode(std::int32_t v) { FViewMode = v; }

  // Where event sounds play (not owned; nullptr: nowhere). The program gives it the ALSA player.
  void SetSoundPlayer(tv::SoundPlayerBase* player) { FSoundPlayer = player; }
  // Plays the file named by the event's key of section Sound, asynchronously; an empty key or a missing file
  // plays nothing.
  void PlayEventSound(const AnsiString& eventName) const;
  // Plays a wave file (stored form: "\" separators allowed), asynchronously; an empty name or a missing file
  // plays nothing.
  void PlaySoundFile(const AnsiString& fileName) const;

  // The program settings file: "tarvo.ini" in the data root.
  [[nodiscard]] AnsiString IniFileName() const;
  // Where macro files are picked from: "Macro" in the data root, made when missing.
  [[nodiscard]] AnsiString MacroDir() const;

  // Every call reads the file afresh; every write saves the whole file atomically.
  [[nodiscard]] AnsiString ReadIniString(const AnsiString& section, const AnsiString& key,
                                         const AnsiString& def) const;
  [[nodiscard]] std::int32_t ReadIniInteger(const AnsiString& section, const AnsiString& key,
                                            std::int32_t def) const;
  [[nodiscard]] bool ReadIniBool(const AnsiString& section, const AnsiString& key, bool def) const;
  // A text that is no colour gives the default.
  [[nodiscard]] TColor ReadIniColor(const AnsiString& section, const AnsiString& key, TColor def) const;
  void WriteIniString(const AnsiString& section, const AnsiString& key, const AnsiString& value) const;
  void WriteIniInteger(const AnsiString& section, const AnsiString& key, std::int32_t value) const;
  void WriteIniBool(const AnsiString& section, const AnsiString& key, bool value) const;
  void WriteIniColor(const AnsiString& section, const AnsiString& key, TColor value) const;
  // LineCount and Line1..LineN; each line comes back followed by CR LF.
  [[nodiscard]] AnsiString ReadIniLines(const AnsiString& section) const;
  void WriteIniLines(const AnsiString& section, const AnsiString& text) const;

  // Moves a file into a folder without replacing anything there: a taken name gives the next free one.
  // Returns false when the move failed or the file is in that folder already (the file stays where it was);
  // finalName gets the name it got.
  [[nodiscard]] bool MoveFileToFolder(const AnsiString& fileName, const AnsiString& folderDir,
                                      AnsiString* finalName = nullptr) const;

  // Replaces the nine path placeholders by the shown account, folder, mail and attachment
  // (ExpandPathMacroText); stores the result back into commandLine and returns it.
  AnsiString ExpandPathMacros(AnsiString& commandLine) const;

private:
  AnsiString FFolderCaption;
  AnsiString FRootDir;
  AnsiString FUserName;
  AnsiString FFolderDir;
  AnsiString FMailFileName;
  AnsiString FTransferUser;
  AnsiString FAttachDir;
  bool FHasAttachment = false;
  AnsiString FAttachName;
  std::int32_t FViewMode = 0;
  tv::SoundPlayerBase* FSoundPlayer = nullptr;
};
