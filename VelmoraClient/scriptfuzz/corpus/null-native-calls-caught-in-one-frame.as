// scriptfuzz: close-after=3 server=plain:1 input=0
// A native method called on a null handle raises a null pointer exception; caught by a try
// block of the same function a thousand times over, the calls corrupted the heap: each catch
// left the call's object and return space pushed, and the function's next pushes went below its
// stack block (the program aborted in malloc or free, and in the sanitizer tree the context's
// release freed an address that was never allocated, asCContext::DetachEngine).
Memo@ m;
void main() {
  for (int i = 0; i < 1000; ++i) {
    try { m.get_Text(); } catch {}
  }
}
