// Reads and writes of the tree settings, each through the program settings file for one call; the writes
// also apply the value to the main window's folder tree.
#pragma once

#include <cstdint>

#include "platform/core/Strings.h"

class TAppData;
class TTarvoVoskMainForm;

// The stored string; empty or absent gives def.
[[nodiscard]] AnsiString ReadIniStringDef(const TAppData& app, const AnsiString& section, const AnsiString& key,
                                          const AnsiString& def);
// The stored integer; 0, absent or malformed gives def.
[[nodiscard]] std::int32_t ReadIniIntegerDef(const TAppData& app, const AnsiString& section, const AnsiString& key,
                                             std::int32_t def);
// The stored colour text; absent or not a colour gives def.
[[nodiscard]] std::int32_t ReadIniColorDef(const TAppData& app, const AnsiString& section, const AnsiString& key,
                                           std::int32_t def);
[[nodiscard]] bool ReadIniBoolDef(const TAppData& app, const AnsiString& section, const AnsiString& key, bool def);

// Write, then apply by the exact (case-sensitive) key: "ChangeDelay" the tree's change delay, "Size" its font
// size, "Font" its font name, "FontColor" its text colour, "Color" its background, "ShowLine" its lines,
// "ShowButton" its expand buttons. Other keys are only written.
void WriteTreeInteger(TTarvoVoskMainForm& form, const AnsiString& section, const AnsiString& key, std::int32_t value);
void WriteTreeString(TTarvoVoskMainForm& form, const AnsiString& section, const AnsiString& key,
                     const AnsiString& value);
void WriteTreeColor(TTarvoVoskMainForm& form, const AnsiString& section, const AnsiString& key, std::int32_t color);
void WriteTreeBool(TTarvoVoskMainForm& form, const AnsiString& section, const AnsiString& key, bool value);
