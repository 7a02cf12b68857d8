// A 16 MiB author name: the settings file written at the program's end held the timed close
// for 7-10 s in the sanitizer build.
string Long(int n) {
  string s = "x";
  while (int(s.length()) < n) s += s;
  return s;
}
void main() {
  try { Script.set_AuthorName(Long(16777216)); } catch {}
}
