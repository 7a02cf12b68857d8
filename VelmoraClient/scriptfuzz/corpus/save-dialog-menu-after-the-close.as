// scriptfuzz: close-after=3 server=chaos:528463363 input=1294661839
// Partly minimized. The script's save dialog under a busy user, with main aborted at its time
// limit afterwards: the user's clicks open the context menu of the dialog's files (a menu
// without a parent window), also once the close has ended the dialog; the menu's event loop
// held the program until the unattended run's quit grace (10.5 s after the timed close).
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
Control@ v0;
Panel@ v1;
Control@ v2;
TextControl@ v3;
TabItem@ v4;
Label@ v5;
Control@ v6;
Knob@ v7;
Wizard@ v8;
ListBox@ v9;
ListBoxItem@ v10;
Control@ v11;
Splitter@ v12;
CheckBox@ v13;
Container@ v14;
CollaborationIconList@ v15;
CollaborationIconList@ v16;
CollaborationIconList@ v17;
WaitingIndicator@ v18;
Window@ v19;
Window@ v20;
Window@ v21;
ControlChangeEvent@ v22;
WindowContainer@ v23;
Button@ v24;
GraphicObject@ v25;
Control@ v26;
TreeView@ v27;
TreeViewItem@ v28;
TreeViewItem@ v29;
TreeViewItem@ v30;
TreeViewItem@ v31;
TreeViewItem@ v32;
string v33;
Control@ v34;
ColorPanel@ v35;
ColorBox@ v36;
CheckBox@ v37;
array<ColorPanel@> a38;
URI@ v39;
URIExtensionFilter@ v40;
Image@ v41;
VelmoraActions@ v42;
VelmoraCollaborationModule@ v43;
VelmoraCollaborationContentModule@ v44;
CollaborationIcon@ v45;
CollaborationIcon@ v46;
TrackBar@ v47;
array<List@> a48;
Road@ v49;
VelmoraEditModule@ v50;
array<VelmoraEditModule@> a51;
Control@ v52;
Control@ v53;
Popup@ v54;
Control@ v55;
Rectangle@ v56;
Control@ v57;
TreeView@ v58;
RadioButton@ v59;
VelmoraCollaborationContentModule@ v60;
GraphicComposer@ v61;
DataBlob@ v62;
ComboBox@ v63;
NotifyEvent@ v64;
Memo@ v65;
ListBoxItem@ v66;
ConferenceShareMessage@ v67;
ConferenceMessage@ v68;
ConferenceTextMessage@ v69;
ConferenceMessage@ v70;
array<ConferenceUserLeaveMessage@> a71;
CollaborationIconScriptEvent@ v72;
Label@ v73;
ColorBox@ v74;
array<Item@> g_items;
Item@ g_item = Item(0);
Item@ g_last = Item(1);
class Item {
  int key;
  Item@ next;
  ScriptInstance@ held;
  Item(int k) { key = k; }
  ~Item() {
    if (++g_depth > 3) { --g_depth; return; }
    --g_depth;
  }
  int opCmp(const Item &in o) const { Meddle(); return key - o.key; }
  bool opEquals(const Item &in o) const { Meddle(); return key == o.key; }
}
int g_meddles = 0;
void Meddle() {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnNotifyEvent0(Object@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnCollaborationIconsScriptEvent0(CollaborationIconList@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
CloseAction OnCloseEvent0(Control@ p0) {
  if (++g_depth > 3) { --g_depth; return CloseAction::Normal; }
  --g_depth;
  return CloseAction(125001);
}
void OnCollaborationIconsScriptEvent1(CollaborationIconList@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnMouseEvent0(Object@ p0, MouseButton p1, ShiftSet@ p2, float p3, float p4) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnNotifyEvent1(Object@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnCollaborationIconScriptEvent0(CollaborationIcon@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void Round0(int i) { try { v8.get_PaddingTop(); } catch {} }
void Round1(int i) { try { v12.get_MarginBottom(); } catch {} }
void Round2(int i) { try { a38.insertLast(ColorPanel(v27)); } catch {} }
void Round3(int i) { try { v7.set_AnchorTop(true); } catch {} }
void Round4(int i) { try { a48.insertLast(List()); } catch {} }
void Round5(int i) { try { a51.insertLast(v50); } catch {} }
void Round6(int i) { try { a71.insertLast(cast<ConferenceUserLeaveMessage>(v70)); } catch {} }
void main() {
  try { @g_item.next = g_item; } catch {}
  try { @v39 = URI(); } catch {}
  try { @v40 = URIExtensionFilter(); } catch {}
  try { v39.SelectLocalFileToSave(v40); } catch {}
}
