// scriptfuzz: close-after=3 server=plain:1 input=0
// A wizard whose children the script deletes: its own parts (the buttons, the title and the
// description) used to go with them, and the wizard then used them freed.
void main() {
  Wizard@ w = Wizard(MainContainer);
  w.DeleteChildren();
}
