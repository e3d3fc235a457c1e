// SetProperty.dat of a folder or account directory: the composing defaults and keywords that the folder
// properties dialog edits and the compose window and the viewer read. The unread count ("Mail"/"Midiku") in
// the same file belongs to the mail store and is never touched here.
#pragma once

#include <vector>

#include "platform/core/Strings.h"

namespace tv {
class IniFile;
}

struct TFolderProperty {
  // Multi-line texts, lines joined with CR LF (no line end after the last).
  AnsiString MesTemplate;  // new messages
  AnsiString ResTemplate;  // replies
  AnsiString Signature;
  AnsiString XHeader;
  AnsiString KeyWord;
  // Section "Address".
  AnsiString To, Cc, Bcc, Subject;

  bool operator==(const TFolderProperty&) const = default;
};

[[nodiscard]] AnsiString FolderPropertyFile(const AnsiString& dir);
// Line1..LineCount of a multi-line section of a property file as stored, empty lines included (a damaged
// count is capped).
[[nodiscard]] std::vector<AnsiString> ReadPropertyLines(const tv::IniFile& ini, const AnsiString& section);
// Line1..LineCount of a section as a folder sees it: from the folder's file when that file holds the section,
// else from the account's. The store keeps its unread count in the folder's file, so the file's existence
// tells nothing about the composing defaults. Nothing when neither file holds the section.
[[nodiscard]] std::vector<AnsiString> LookupPropertyLines(const AnsiString& folderDir, const AnsiString& accountDir,
                                                          const AnsiString& section);
// The properties stored in dir's file; a missing file or section gives empty texts.
[[nodiscard]] TFolderProperty LoadFolderProperty(const AnsiString& dir);
// Opens dir's file again and replaces only these properties, so that a value written meanwhile by someone else
// (the unread count raised by a receive) survives. A multi-line text is written only when it differs from the
// stored one, as "LineCount" and quoted "Line1".."LineN" (blanks at either end survive), an empty one by erasing
// its section; the Address keys are written quoted, key by key. Returns false when the file cannot be written.
bool SaveFolderProperty(const AnsiString& dir, const TFolderProperty& property);
