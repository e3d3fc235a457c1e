// The main window's settings applied at start.
#pragma once

class TAppData;
class THighlighter;
class TTarvoVoskMainForm;

// Reads the program settings through the window's AppData and applies the layout, view, list and tree settings and the window
// geometry. A malformed number gives that key's default.
void LoadMainSettings(TTarvoVoskMainForm& form);

// The current folder's keywords (its SetProperty.dat) become the highlighter's reserved words.
void LoadFolderKeywords(THighlighter& highlighter, const TAppData& app);
