// Leaks inside system libraries that the GUI tests and the program load (font configuration caches, the
// session bus connection of the tray and platform theme): not ours to free, so the sanitizer build does not
// report them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
