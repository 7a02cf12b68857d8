// A control without children made its own parent: the tree lost its top and the layout and
// painting looped for good (the UI thread never took the timed close).
void main() {
  Memo@ m = Memo(MainContainer);
  try { @m.Parent = m; } catch {}
}
