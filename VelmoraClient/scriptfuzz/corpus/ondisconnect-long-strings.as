// An OnDisconnect that builds 16 MiB strings over and over (an author name, in a recursion of
// itself): at the timed close it ran for the whole of its closing budget, and the program
// ended 3.2 s after the close.
string Long(int n) {
  string s = "x";
  while (int(s.length()) < n) s += s;
  return s;
}
int g_depth = 0;
void Gone(VelmoraConnection@ Caller) {
  if (++g_depth > 3) { --g_depth; return; }
  try { Script.set_AuthorName(Long(16777216)); } catch {}
  try { Gone(Caller); } catch {}
  try { Gone(Caller); } catch {}
  --g_depth;
}
void main() {
  @Connection.OnDisconnect = @Gone;
}
