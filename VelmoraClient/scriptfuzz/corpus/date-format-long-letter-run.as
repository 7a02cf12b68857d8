// scriptfuzz: close-after=5 server=plain:1 input=0
// A date formatted with a format of a million letters that are no specifier: the run of the
// letter was counted again at each of its letters, and the call held the window's thread for
// minutes, past its time limit and the timed close.
string Long(int n) {
  string s = "x";
  while (int(s.length()) < n) s += s;
  return s;
}
void main() {
  DateTime@ d = DateTime(2015, 11, 8);
  d.ToString(Long(1048577));
}
