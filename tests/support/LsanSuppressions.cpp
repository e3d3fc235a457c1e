// Leaks inside system libraries that the GUI tests load (font configuration caches): not ours to free, so the
// sanitizer build does not report them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
