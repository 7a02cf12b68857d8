// An OnDisconnect that fills the memory budget with 16 MiB strings, again in a recursion of
// itself: at the timed close it ran for the whole of its closing budget, and the program ended
// 2.2-3.3 s after the close.
string Long(int n) {
  string s = "x";
  while (int(s.length()) < n) s += s;
  return s;
}
int g_depth = 0;
array<string> g_hoard;
void Gone(VelmoraConnection@ Caller) {
  if (++g_depth > 3) { --g_depth; return; }
  try { for (int i = 0; i < 40; ++i) g_hoard.insertLast(Long(16777216)); } catch {}
  try { Gone(Caller); } catch {}
  --g_depth;
}
void main() {
  @Connection.OnDisconnect = @Gone;
}
