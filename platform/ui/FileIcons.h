// File-type icons: the MIME type of a path and its theme icon as images, rendered on the GUI thread and read
// from any thread.
#pragma once

#include <QImage>
#include <QString>

#include "platform/core/Strings.h"

namespace tv {

namespace FileIcons {

// Keys of the two icons always present in the cache.
inline constexpr const char* kGenericFileKey = "text-x-generic";
inline constexpr const char* kFolderKey = "folder";

// The sizes kept for every icon.
inline constexpr int kSmall = 16;
inline constexpr int kLarge = 32;
inline constexpr int kHuge = 48;

// GUI thread: sets a theme where the platform gives none and renders the generic file and folder icons.
// Called once at start-up (every other call renders them on first use).
void Init();

// The MIME type of a path (by name, then by content; a directory is inode/directory).
[[nodiscard]] QString MimeName(const AnsiString& path);
// The MIME type's description in the user's language, empty when unknown.
[[nodiscard]] QString MimeComment(const AnsiString& path);

// The cache key of the path's icon. On the GUI thread a missing icon is rendered (its MIME icon name, its
// generic icon name, else the standard file or folder icon); on any other thread only cached keys are
// answered and the standard ones stand in for the rest.
[[nodiscard]] QString IconKey(const AnsiString& path);

// The emblem drawn over the icon of a symbolic link.
inline constexpr const char* kLinkEmblem = "emblem-symbolic-link";
// GUI thread: renders a named theme icon (an emblem) into the cache; its key, or the generic file key when the
// theme has no such icon.
[[nodiscard]] QString EmblemKey(const QString& name);

// The cached icon of a key at 16, 32 or 48 pixels (ARGB); a key not cached gives the generic file icon.
// Safe on any thread.
[[nodiscard]] QImage Icon(const QString& key, int size);

}  // namespace FileIcons

}  // namespace tv
