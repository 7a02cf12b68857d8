// scriptfuzz: close-after=3 server=plain:1 input=0
// A handler bound to an object of a collected class, given to a property of a null handle: the
// null pointer exception left the call's argument unreleased, and when the module went the
// engine reported "GC cannot destroy an object of type '$func' ... ref count is 1" and the
// object's count at -1.
class Item {
  Item@ next;
  void On(Model@ m) {}
}
Item@ g_item = Item();
Model@ m;
void main() {
  try { @m.OnThumbnailChange = ModelThumbnailChangeEvent(g_item.On); } catch {}
}
