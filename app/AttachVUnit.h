// Attachments of received mail: extension lists, the question before a restricted type is opened, how the open
// commands decide (association, a configured program, or a message), the decode command and the pane's
// picture kinds. Plain code: the window supplies the question, the opener and the program start.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "app/ViewSettings.h"
#include "platform/core/Strings.h"

class TAppData;

// An extension list split as comma text: items end at a comma or a blank; an item in double quotes is whole.
[[nodiscard]] std::vector<AnsiString> SplitExtensionList(const AnsiString& list);
// The file's extension (with its dot, ASCII case ignored) is one of the list's items.
[[nodiscard]] bool IsExtensionInList(const AnsiString& list, const AnsiString& fileName);
// The question asked before a restricted type is opened (CP932).
[[nodiscard]] AnsiString RestrictedOpenQuestion();
// True when the file may be opened: its extension is not in the list, or ask (asked once) says yes.
[[nodiscard]] bool ConfirmRestrictedOpen(const AnsiString& list, const AnsiString& fileName,
                                         const std::function<bool(const AnsiString& question)>& ask);

// Section AttachView as the open commands read it.
struct TAttachOpenSettings {
  AnsiString WarningExt;
  int OpenCommand = 0;
  AnsiString ShellExec;
  AnsiString ExecApplication;
};
// The dialog's list of restricted types, also what an absent WarningExt means.
inline constexpr const char* kDefaultWarningExt = "exe,bat,xls,doc,com,pif,vbs,scr,js,htm,html";
[[nodiscard]] TAttachOpenSettings ReadAttachOpenSettings(const TAppData& app);

// What the open commands may do.
struct TAttachOpener {
  std::function<bool(const AnsiString& question)> Ask;  // Yes / No
  // The desktop's association: false when it cannot start; noProgram runs later when no program opens the file.
  std::function<bool(const AnsiString& path, const std::function<void()>& noProgram)> OpenDocument;
  std::function<bool(const std::vector<AnsiString>& argv)> Spawn;  // false when it could not start
  std::function<void(const AnsiString& message)> ShowError;
};
// The missing-program message (CP932).
[[nodiscard]] AnsiString MissingApplicationMessage();
// The message for a file that no program of the desktop opens (CP932).
[[nodiscard]] AnsiString NoAssociationMessage(const AnsiString& path);
// "関連付けで開く": by association after the restricted-type question; a file no program opens gets a message.
void OpenAttachmentByAssociation(const TAttachOpenSettings& settings, const AnsiString& path, const TAttachOpener& opener);
// "開く": OpenCommand 0 as above; otherwise ShellExec types by association (asking for restricted types), every
// other type with ExecApplication given the path as its one argument.
void OpenAttachmentAsConfigured(const TAttachOpenSettings& settings, const AnsiString& path, const TAttachOpener& opener);

// Decodes the mail files with their attachments into work/Attach (a message object of its own); the names of
// those whose attachments could not all be written.
[[nodiscard]] std::vector<AnsiString> DecodeMailAttachments(const AnsiString& root, const AnsiString& folderDir,
                                                            const std::vector<AnsiString>& fileNames);

// Section AttachView as the pane takes it: the picture switches (bmp, jpg, exe, txt, html, wmf, eml, avi), the
// thumbnail size and the fit. A size outside the dialog's range 40-1000, or a fit that is not one of its four,
// takes the dialog's default, as an absent key does.
[[nodiscard]] TAttachViewValues ReadAttachPaneSettings(const TAppData& app);
