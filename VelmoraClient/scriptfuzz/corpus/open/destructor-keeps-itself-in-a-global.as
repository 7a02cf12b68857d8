// scriptfuzz: close-after=3 server=plain:1 input=0
// An object of a collected class (it holds a handle) whose destructor keeps a handle to itself
// in the global that held it: when the session's module goes, the engine reports "GC cannot
// destroy an object of type 'Item' as it can't see all references. Current ref count is -1".
// The destructor runs from the garbage collector's destruction of the module's objects, and the
// object it keeps alive in a global of the module that is going is counted off again later. The
// same destructor run by an assignment of the global (non-collected class, or the handle emptied
// in main) holds since the destructor runs with a reference of its own.
class Item {
  Item@ next;
  ~Item() { @g_last = this; }
}
Item@ g_last = Item();
void main() {}
