// Leaks that LeakSanitizer is not to report in the fuzz entries.
//
// Fontconfig's patterns, made as cairo looks up the faces a metafile names, are kept in
// cairo's cache of font faces in a way LeakSanitizer cannot follow while the process runs:
// a check in the middle of a run (libFuzzer makes one after an input that allocated more than
// it freed) reports them as lost. They are not: the cache stays bounded (the resident set of
// a process drawing text in thousands of faces levels off at a few MiB), and the player
// gives the caches back at exit. cairo alone, drawing two letters in each of 300 faces,
// draws the same report. So blocks that fontconfig allocated are not reported; what our
// code or cairo allocates and loses still is.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
