// scriptfuzz: close-after=5 server=data:1528661832 input=543982572
// A mouse move of the user over the main container while the session's host closes, its
// OnMouseMove handler assigned: the host raises no event then, and the move called through the
// call it did not begin (a crash in TKyrnControlEvents::MouseMove).
Control@ none;
void Moved(Object@ Caller, ShiftSet@ Modifiers, float X, float Y) {}
void main() {
  @MainContainer.OnMouseMove = @Moved;
  try { ImageTrackBar@ bar = ImageTrackBar(none); } catch {}
}
