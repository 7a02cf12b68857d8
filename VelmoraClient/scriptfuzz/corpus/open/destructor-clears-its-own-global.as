// scriptfuzz: close-after=3 server=plain:1 input=0
// A destructor that empties the handle whose emptying runs it: the release of the object runs
// the destructor before the handle is changed, the destructor's own assignment releases the same
// object again and frees it, and the first release then counts down freed memory (the sanitizer
// reports a heap-use-after-free in asCScriptObject::Release, through asCAtomic::atomicDec). A
// destructor that keeps a handle to itself in that global is the same fault seen at the module's
// end (destructor-keeps-itself-in-a-global.as); a delegate made later on the freed object writes
// to it again (asCScriptFunction::MakeDelegate).
class Item {
  ~Item() { @g_last = null; }
}
Item@ g_last = Item();
void main() {
  @g_last = null;
}
