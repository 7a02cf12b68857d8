// scriptfuzz: close-after=8 server=chaos:2070349678 input=2145413722
// The script's save dialog opened again and again under a busy user: the user's right click
// opened the context menu of the dialog's files (QMenu::exec), a window with an event loop of its
// own inside the dialog's wait, which the timed close did not end (the program quit only at the
// unattended run's quit grace, 10 s after the close). With the user not confined to the run's
// folder, the dialog also deleted the files of the folder the run was started in.
URIExtensionFilter@ v17;
URI@ v16;
void Round1(int i) { try { v16.SelectLocalFileToSave(v17); } catch {} }
void main() {
  try { @v16 = URI(); } catch {}
  try { for (int i = 0; i < 10000; ++i) Round1(i); } catch {}
}
