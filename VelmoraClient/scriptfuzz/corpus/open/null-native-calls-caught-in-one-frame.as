// scriptfuzz: close-after=3 server=plain:1 input=0
// A native method called on a null handle raises a null pointer exception; caught by a try
// block of the same function a thousand times over, the calls corrupt the heap: the program
// aborts in malloc or free ("double free or corruption", "free(): invalid pointer"), and in the
// sanitizer tree the context's release frees an address that was never allocated
// (asCContext::DetachEngine from TKyrnContextPool's destructor). It takes some 300 rounds with
// a string returned, 100,000 with an int passed; 1,000 try lines in a row do it as well, the
// same calls each caught in a function of their own do not.
Memo@ m;
void main() {
  for (int i = 0; i < 1000; ++i) {
    try { m.get_Text(); } catch {}
  }
}
