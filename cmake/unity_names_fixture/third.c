/* A C source is grouped apart from the C++ ones: its names clash only with other C sources. */
static int CountAll(int n) { return n; }
static const char kLetters[] = "abc";
static int c_only_helper(void) { return 1; }
