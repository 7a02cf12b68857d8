// scriptfuzz: close-after=15 server=plain:173799170 input=726060856
// Partly minimized (the run ended during it). Ten thousand rounds each insert a thousand objects
// of the script class (whose destructor meddles) into a global array, up to the memory budget;
// the call is aborted at its time limit, and then 926,093 destructor calls were each aborted at
// their first statement and logged, a line each: the window's thread stalled 51 s, with 38 s of
// its processor time, 0.8 s of it outside script calls (sanitizer tree). The destructors are no
// longer started once the time is spent (one line for them all), but the end still takes some
// 3 s of processor time after the close's share in the plain tree: the collector's passes over
// the two million objects the budget holds (its search for cycles within the share, then the
// cut of their links and a full cycle), which is linear in the objects.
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
Knob@ v0;
Control@ v1;
ListBox@ v2;
ListBoxItem@ v3;
Control@ v4;
ColorPanel@ v5;
TabControl@ v6;
TabItem@ v7;
Memo@ v8;
VelmoraActions@ v9;
VelmoraCollaborationModule@ v10;
VelmoraCollaborationContentModule@ v11;
CollaborationIcon@ v12;
CollaborationIcon@ v13;
CollaborationContent@ v14;
CollaborationIcon@ v15;
TreeViewItem@ v16;
TreeView@ v17;
TreeViewItem@ v18;
TreeView@ v19;
Collaboration@ v20;
ScrollBox@ v21;
TabItem@ v22;
Control@ v23;
TrackBar@ v24;
VideoDisplay@ v25;
Control@ v26;
RadioButton@ v27;
Splitter@ v28;
ColorBox@ v29;
Panel@ v30;
Image@ v31;
Rectangle@ v32;
ScriptObject@ v33;
Interface@ v34;
array<ScriptObject@> a35;
Wizard@ v36;
Control@ v37;
TrackBar@ v38;
VelmoraInfoMessage@ v39;
Collaboration@ v40;
Control@ v41;
WindowContainer@ v42;
Label@ v43;
TextControl@ v44;
DateTime@ v45;
Object@ v46;
Object@ v47;
VelmoraCollaborationContentModule@ v48;
HistoryMenuListItem@ v49;
HistoryMenuListItem@ v50;
HistoryMenuListItem@ v51;
CustomCommandModule@ v52;
DataBlob@ v53;
VelmoraInfoMessage@ v54;
CheckBox@ v55;
Edit@ v56;
VelmoraConferenceModule@ v57;
Panel@ v58;
CollaborationGenericContent@ v59;
CollaborationGenericContent@ v60;
Button@ v61;
ComboBox@ v62;
Object@ v63;
VelmoraEditModule@ v64;
ConferenceMessageList@ v65;
ConferenceMessage@ v66;
ConferenceSnapshotMessage@ v67;
ConferenceMessage@ v68;
array<ConferenceUserJoinMessage@> a69;
ListBox@ v70;
DateTime@ v71;
Label@ v72;
TreeViewItem@ v73;
Conference@ v74;
Splitter@ v75;
DateTime@ v76;
DateTime@ v77;
TreeView@ v78;
Control@ v79;
Container@ v80;
array<Item@> g_items;
Item@ g_item = Item(0);
Item@ g_last = Item(1);
class Item {
  int key;
  Item@ next;
  VelmoraInfoMessage@ held;
  Item(int k) { key = k; }
  ~Item() {
    if (++g_depth > 3) { --g_depth; return; }
    --g_depth;
  }
  int opCmp(const Item &in o) const { Meddle(); return key - o.key; }
  bool opEquals(const Item &in o) const { Meddle(); return key == o.key; }
  void OnCollaborationGenericContentScriptEvent(CollaborationGenericContent@ p0) {
    if (++g_depth > 3) { --g_depth; return; }
    --g_depth;
  }
  void OnNotifyEvent(Object@ p0) {
    if (++g_depth > 3) { --g_depth; return; }
    --g_depth;
  }
}
int g_meddles = 0;
void Meddle() {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnMouseWheelEvent0(Object@ p0, ShiftSet@ p1, float p2) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnNotifyEvent0(Object@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnCollaborationCommentScriptEvent0(CollaborationGenericContent@ p0, CollaborationComment@ p1) {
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
CompareResult OnTreeViewCompareEvent0(TreeViewItem@ p0, TreeViewItem@ p1) {
  if (++g_depth > 3) { --g_depth; return CompareResult::Less; }
  --g_depth;
  return CompareResult::More;
}
void OnDisconnectEvent0(VelmoraConnection@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnConferenceStartScriptEvent0(VelmoraConferenceModule@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnConferenceNewLecturerScriptEvent0(Conference@ p0, ConferenceUser@ p1) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnNotifyEvent2(Object@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void Round0(int i) { try { for (int i = 0; i < 1000; ++i) g_items.insertLast(Item((i * 7919) % 3)); } catch {} }
void Round1(int i) { try { v30.get_AnchorTop(); } catch {} }
void Round2(int i) { try { a35.insertLast(ScriptObject(v34)); } catch {} }
void Round3(int i) { try { a69.insertLast(cast<ConferenceUserJoinMessage>(v68)); } catch {} }
void Round4(int i) { try { @v74.OnNewLecturer = OnConferenceNewLecturerScriptEvent0; } catch {} }
void Round5(int i) { try { v75.get_TagObject(); } catch {} }
void Round6(int i) { try { v32.set_Parent(v30); } catch {} }
void Round7(int i) { try { Script.SetDelayedEvent(255, NotifyEvent(g_item.OnNotifyEvent)); } catch {} }
void main() {
  try { for (int i = 0; i < 10000; ++i) Round0(i); } catch {}
  try { @v1.OnClick = OnNotifyEvent0; } catch {}
  try { @v16 = cast<TreeViewItem>(cast<TextControl>(v3)); } catch {}
}
