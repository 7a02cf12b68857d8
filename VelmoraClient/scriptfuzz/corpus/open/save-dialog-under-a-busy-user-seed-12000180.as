// scriptfuzz: close-after=5 server=data:250702704 input=1734076318
// Found by the generator (plain tree, before the end of the windows a file dialog opens): the
// program ended 10.1 s after the timed close, at the unattended quit grace; the script opens a
// save dialog under a busy user. Its one replay since, with the dialog's windows ended by the
// close, ended in time.
double NaN() { double z = 0; return z / z; }
double Inf() { double z = 0; return 1 / z; }
string Long(int n) {
  string s = "x";
  while (int(s.length()) < n) s += s;
  return s;
}
int g_depth = 0;
array<string> g_hoard;
void Hoard() {
}
void Throw() { array<int> a; a[1] = 1; }
HistoryMenu@ v0;
HistoryMenuContentItem@ v1;
HistoryMenuItem@ v2;
TreeView@ v3;
TreeViewItem@ v4;
TreeViewItem@ v5;
TextControl@ v6;
Collaboration@ v7;
CollaborationIconList@ v8;
List@ v9;
ModelList@ v10;
Model@ v11;
TabControl@ v12;
CollaborationGenericContentList@ v13;
CollaborationGenericContent@ v14;
Control@ v15;
Label@ v16;
Control@ v17;
RadioButton@ v18;
Control@ v19;
ComboBox@ v20;
ImageTrackBar@ v21;
Control@ v22;
ListBox@ v23;
Knob@ v24;
CollaborationComment@ v25;
array<CollaborationCommentList@> a26;
VideoDisplay@ v27;
VelmoraEditModule@ v28;
VelmoraEditModule@ v29;
ModelInstance@ v30;
TrackBar@ v31;
URIExtensionFilter@ v32;
Edit@ v33;
Control@ v34;
Button@ v35;
Memo@ v36;
TabItem@ v37;
Popup@ v38;
VelmoraConferenceModule@ v39;
VelmoraConferenceModule@ v40;
Image@ v41;
ConferenceSnapshotMessage@ v42;
ConferenceMessage@ v43;
ConferenceShareMessage@ v44;
ConferenceMessage@ v45;
ConferenceShareMessage@ v46;
CollaborationGenericContent@ v47;
Wizard@ v48;
Container@ v49;
Splitter@ v50;
WaitingIndicator@ v51;
Control@ v52;
ColorPanel@ v53;
Control@ v54;
TabControl@ v55;
Window@ v56;
Window@ v57;
Window@ v58;
Window@ v59;
Window@ v60;
VelmoraProject@ v61;
FlypathList@ v62;
Flypath@ v63;
URI@ v64;
array<ScriptStrings@> a65;
ComboBox@ v66;
ListBoxItem@ v67;
GraphicComposer@ v68;
URI@ v69;
Bitmap@ v70;
Bitmap@ v71;
GraphicObject@ v72;
ConferenceUserList@ v73;
ConferenceUser@ v74;
Image@ v75;
List@ v76;
ScrollBox@ v77;
CheckBox@ v78;
Object@ v79;
array<URI@> a80;
TreeViewItem@ v81;
TreeViewItem@ v82;
TreeView@ v83;
TabControl@ v84;
TextControl@ v85;
array<Item@> g_items;
Item@ g_item = Item(0);
Item@ g_last = Item(1);
class Item {
  int key;
  Item@ next;
  TabControl@ held;
  Item(int k) { key = k; }
  ~Item() {
    if (++g_depth > 3) { --g_depth; return; }
    --g_depth;
  }
  int opCmp(const Item &in o) const { Meddle(); return key - o.key; }
  bool opEquals(const Item &in o) const { Meddle(); return key == o.key; }
  void OnHistoryMenuItemEvent(HistoryMenuItem@ p0) {
    if (++g_depth > 3) { --g_depth; return; }
    --g_depth;
  }
}
int g_meddles = 0;
void Meddle() {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnModelThumbnailChangeEvent0(Model@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnChangeEvent0(Object@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnNotifyEvent0(Object@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnNotifyEvent1(Object@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnConferenceJoinedScriptEvent0(VelmoraConferenceModule@ p0, ConferenceUserList@ p1, ConferenceMessageList@ p2) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnHistoryMenuItemEvent0(HistoryMenuItem@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
CloseAction OnCloseEvent0(Control@ p0) {
  if (++g_depth > 3) { --g_depth; return CloseAction::None; }
  --g_depth;
  return CloseAction::Normal;
}
void OnControlChangeEvent0(VelmoraProject@ p0, UserControl p1, uint p2) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnCollaborationGenericContentScriptEvent0(CollaborationGenericContent@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnHistoryMenuItemEvent1(HistoryMenuItem@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnHistoryMenuItemEvent2(HistoryMenuItem@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnNotifyEvent2(Object@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnHistoryMenuItemEvent3(HistoryMenuItem@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnHistoryMenuItemEvent4(HistoryMenuItem@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnHistoryMenuItemEvent5(HistoryMenuItem@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void Round0(int i) { try { a26.insertLast(v25.get_Comments()); } catch {} }
void Round1(int i) { try { v21.get_InnerEffectEnabled(); } catch {} }
void Round2(int i) { try { a65.insertLast(Localization.get_Strings()); } catch {} }
void Round3(int i) { try { InfoMessage.SetAnchors(true, true, false, true); } catch {} }
void Round4(int i) { try { v75.get_WrapMode(); } catch {} }
void Round5(int i) { try { a80.insertLast(cast<URI>(v79)); } catch {} }
void main() {
  try { @v62 = v61.get_Flypaths(); } catch {}
  try { @v63 = v62.Flypath(16777216); } catch {}
  try { @v64 = URI(); } catch {}
  try { v64.SelectLocalFileToOpen(v32); } catch {}
}
