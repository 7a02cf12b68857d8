// scriptfuzz: close-after=3 server=plain:1 input=0
// A wizard whose children the script deletes: its own parts (the buttons, the title and the
// description) go with them, and the wizard's destructor then clears the events of the freed
// parts (KyrnScriptGUIWizard.cpp, ~TKyrnWizard: a member call on freed memory).
void main() {
  Wizard@ w = Wizard(MainContainer);
  w.DeleteChildren();
}
