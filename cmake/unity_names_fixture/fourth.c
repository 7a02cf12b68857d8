/* With third.c: a static function and a static table of one name. */
static int c_only_helper(int n) { return n; }
static const char kLetters[] = "xyz";
static struct { int a; } kAnonymousTable[] = {{1}};
int main(void) { return c_only_helper(0) + kLetters[0] + kAnonymousTable[0].a; }
