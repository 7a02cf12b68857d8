// scriptfuzz: close-after=3 server=plain:1 input=0
// An object of a collected class (it holds a handle) whose destructor keeps a handle to itself
// in the global that held it: when the session's module goes, the engine reports "GC cannot
// destroy an object of type 'Item' as it can't see all references. Current ref count is -1":
// the object's count went below zero (a release too many, or a write to a released global).
class Item {
  Item@ next;
  ~Item() { @g_last = this; }
}
Item@ g_last = Item();
void main() {}
