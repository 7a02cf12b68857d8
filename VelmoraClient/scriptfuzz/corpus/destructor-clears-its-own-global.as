// scriptfuzz: close-after=3 server=plain:1 input=0
// A destructor that empties the handle whose emptying runs it: the release of the object ran
// the destructor before the handle was changed, the destructor's own assignment released the
// same object again and freed it, and the first release then counted down freed memory (the
// sanitizer reported a heap-use-after-free in asCScriptObject::Release, through
// asCAtomic::atomicDec); a delegate made later on the freed object wrote to it again
// (asCScriptFunction::MakeDelegate).
class Item {
  ~Item() { @g_last = null; }
}
Item@ g_last = Item();
void main() {
  @g_last = null;
}
