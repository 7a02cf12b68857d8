// scriptfuzz: close-after=5 server=plain:1 input=1883206827
// The script's save dialog, in which the user double-clicks a file that exists: the dialog's
// own question whether to replace it (QFileDialog::accept's message box) was a modal window the
// timed close did not end, and the program quit only at the unattended run's quit grace, 10 s
// after the close.
URIExtensionFilter@ f;
void main() {
  URI@ u = URI();
  u.SelectLocalFileToSave(f);
}
