// scriptfuzz: close-after=15 server=plain:173799170 input=726060856
// Not minimized (found at the end of the run). Ten thousand rounds each insert a thousand objects
// of the script class (whose destructor meddles) into a global array, up to the memory budget;
// the call is aborted at its time limit, and then some 900,000 destructor calls are each aborted
// at their first statement and logged, one line each: the window's thread stalled 51 s, with
// 38 s of its processor time, 0.8 s of it outside script calls (sanitizer tree). Every object
// still costs a destructor call and a log line once the time its release was given is spent.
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
  try { for (int i = 0; i < 40; ++i) g_hoard.insertLast(Long(16777216)); } catch {}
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
    try { @v76 = p0.get_ModificationDate(); } catch {}
    try { @v77 = p0.get_CreationDate(); } catch {}
    try { @v78 = cast<TreeView>(cast<Object>(v45)); } catch {}
    try { v78.get_PaddingTop(); } catch {}
    try { @v79 = v5.GetChild(-1); } catch {}
    try { @v80 = Container(v79); } catch {}
    try { @v80.OnResize = OnNotifyEvent2; } catch {}
    try { Hoard(); } catch {}
    try { for (int i = 0; i < 100; ++i) Round6(i); } catch {}
    --g_depth;
  }
  void OnNotifyEvent(Object@ p0) {
    if (++g_depth > 3) { --g_depth; return; }
    try { p0.toString(); } catch {}
    try { p0.toString(); } catch {}
    try { closeTo(0.5, NaN(), Inf()); } catch {}
    try { v62.DeleteItem(2147483647); } catch {}
    try { v55.get_PaddingRight(); } catch {}
    try { @v8.OnMouseWheel = OnMouseWheelEvent0; } catch {}
    --g_depth;
  }
}
int g_meddles = 0;
void Meddle() {
  if (++g_depth > 3) { --g_depth; return; }
  try { @v58.OnResize = NotifyEvent(g_last.OnNotifyEvent); } catch {}
  try { Hoard(); } catch {}
  --g_depth;
}
void OnMouseWheelEvent0(Object@ p0, ShiftSet@ p1, float p2) {
  if (++g_depth > 3) { --g_depth; return; }
  try { p0.toString(); } catch {}
  try { p0.toString(); } catch {}
  try { p1.get_Pen(); } catch {}
  try { v27.get_PaddingRight(); } catch {}
  try { @v64 = v9.get_Edit(); } catch {}
  try { v64.DeleteSelectedModelInstance(); } catch {}
  --g_depth;
}
void OnNotifyEvent0(Object@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  try { @v66 = v65.ConferenceMessage(-2147483648); } catch {}
  try { @v67 = cast<ConferenceSnapshotMessage>(v66); } catch {}
  try { @v68 = cast<ConferenceMessage>(v67); } catch {}
  try { for (int i = 0; i < 1000; ++i) Round3(i); } catch {}
  try { Hoard(); } catch {}
  try { @v70 = cast<ListBox>(cast<Control>(v2)); } catch {}
  try { v70.AddItem("\x00"); } catch {}
  --g_depth;
}
void OnCollaborationCommentScriptEvent0(CollaborationGenericContent@ p0, CollaborationComment@ p1) {
  if (++g_depth > 3) { --g_depth; return; }
  try { @v71 = p0.get_ModificationDate(); } catch {}
  try { p1.get_Message(); } catch {}
  try { v25.get_PaddingTop(); } catch {}
  try { OnCollaborationCommentScriptEvent0(p0, p1); } catch {}
  --g_depth;
}
void OnMouseEvent0(Object@ p0, MouseButton p1, ShiftSet@ p2, float p3, float p4) {
  if (++g_depth > 3) { --g_depth; return; }
  try { p0.toString(); } catch {}
  try { p0.toString(); } catch {}
  try { p2.get_Pen(); } catch {}
  try { p2.get_Left(); } catch {}
  try { Hoard(); } catch {}
  --g_depth;
}
void OnNotifyEvent1(Object@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  try { p0.toString(); } catch {}
  try { p0.toString(); } catch {}
  Throw();
  try { @v72 = Label(v24); } catch {}
  try { v72.SetPaddings(256, 0, -1, 125000); } catch {}
  --g_depth;
}
CompareResult OnTreeViewCompareEvent0(TreeViewItem@ p0, TreeViewItem@ p1) {
  if (++g_depth > 3) { --g_depth; return CompareResult::Less; }
  try { p0.set_PaddingLeft(-2147483648); } catch {}
  try { p0.get_PaddingTop(); } catch {}
  try { p1.set_PaddingRight(65535); } catch {}
  try { p1.get_OnResize(); } catch {}
  try { Hoard(); } catch {}
  try { v27.set_PaddingLeft(65537); } catch {}
  --g_depth;
  return CompareResult::More;
}
void OnDisconnectEvent0(VelmoraConnection@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  try { @p0.OnDisconnect = OnDisconnectEvent0; } catch {}
  try { p0.Disconnect(); } catch {}
  try { @v73 = TreeViewItem(v19); } catch {}
  try { v73.set_PaddingBottom(65535); } catch {}
  try { v26.set_PaddingBottom(255); } catch {}
  Throw();
  try { OnDisconnectEvent0(p0); } catch {}
  --g_depth;
}
void OnConferenceStartScriptEvent0(VelmoraConferenceModule@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  try { p0.SendMessage("\u00e9\u4e2d"); } catch {}
  try { p0.SendMessage("%s%n"); } catch {}
  try { @v74 = v40.get_Conference(); } catch {}
  try { for (int i = 0; i < 100; ++i) Round4(i); } catch {}
  try { g_items.sortDesc(); } catch {}
  try { @v75 = Splitter(v43); } catch {}
  try { for (int i = 0; i < 10000; ++i) Round5(i); } catch {}
  try { Hoard(); } catch {}
  --g_depth;
}
void OnConferenceNewLecturerScriptEvent0(Conference@ p0, ConferenceUser@ p1) {
  if (++g_depth > 3) { --g_depth; return; }
  try { g_items.removeRange(0, 1); } catch {}
  --g_depth;
}
void OnNotifyEvent2(Object@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  try { v62.get_PaddingRight(); } catch {}
  try { Hoard(); } catch {}
  try { for (int i = 0; i < 10; ++i) Round7(i); } catch {}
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
  try { @v0 = cast<Knob>(cast<Object>(MainContainer)); } catch {}
  try { @v1 = cast<Control>(v0); } catch {}
  try { @v2 = cast<ListBox>(v1); } catch {}
  try { @v3 = v2.AddItem("\u00e9\u4e2d"); } catch {}
  try { v3.set_Name(Long(16777217)); } catch {}
  try { @v5 = ColorPanel(v4); } catch {}
  try { v5.set_Parent(v2); } catch {}
  try { @v6 = TabControl(v0); } catch {}
  try { @v7 = v6.AppendTab(Long(16777216)); } catch {}
  try { v7.set_StrikedOut(true); } catch {}
  try { @v8 = Memo(v2); } catch {}
  try { v8.get_OnKeyDown(); } catch {}
  try { v1.set_Cursor(Cursor::Invisible); } catch {}
  try { v2.set_PaddingRight(257); } catch {}
  try { @v9 = Project.get_Actions(); } catch {}
  try { @v10 = v9.get_Collaboration(); } catch {}
  try { @v11 = v10.get_Content(); } catch {}
  try { @v13 = v12; } catch {}
  try { @v14 = cast<CollaborationContent>(v13); } catch {}
  try { @v15 = cast<CollaborationIcon>(v14); } catch {}
  try { v11.DeleteIcon(v15, "\u00e9\u4e2d"); } catch {}
  try { for (int i = 0; i < 10000; ++i) Round0(i); } catch {}
  try { @MainContainer.OnMouseWheel = OnMouseWheelEvent0; } catch {}
  try { @v1.OnClick = OnNotifyEvent0; } catch {}
  try { @g_item.held = InfoMessage; } catch {}
  try { @v16 = cast<TreeViewItem>(cast<TextControl>(v3)); } catch {}
  try { @v17 = v16.get_Tree(); } catch {}
  try { @v18 = TreeViewItem(v17); } catch {}
  try { @v19 = v18.get_Tree(); } catch {}
  try { v19.DeleteChild(v19); } catch {}
  try { @v20 = Project.get_Collaboration(); } catch {}
  try { @v20.OnDeleteComment = OnCollaborationCommentScriptEvent0; } catch {}
  try { @v21 = ScrollBox(v16); } catch {}
  try { v21.set_PaddingTop(256); } catch {}
  try { v19.set_Align(Align::None); } catch {}
  try { @v22 = v6.get_Tab(255); } catch {}
  try { @v23 = v22.get_Parent(); } catch {}
  try { @v24 = TrackBar(v23); } catch {}
  try { v24.get_OnResize(); } catch {}
  try { @v25 = cast<VideoDisplay>(cast<Object>(v6)); } catch {}
  try { v25.get_PaddingTop(); } catch {}
  try { @v26 = v24.GetChild(16777217); } catch {}
  try { @v27 = RadioButton(v26); } catch {}
  try { v27.get_OnMouseWheel(); } catch {}
  try { @MainContainer.OnMouseUp = OnMouseEvent0; } catch {}
  try { g_items.findByRef(g_item); } catch {}
  try { @v28 = Splitter(v21); } catch {}
  try { v28.set_PaddingRight(65535); } catch {}
  try { @v29 = ColorBox(v6); } catch {}
  try { v29.get_Height(); } catch {}
  try { @v30 = cast<Panel>(cast<Control>(v6)); } catch {}
  try { for (int i = 0; i < 10000; ++i) Round1(i); } catch {}
  try { @v31 = cast<Image>(cast<Control>(v18)); } catch {}
  try { v31.get_AnchorTop(); } catch {}
  try { @v32 = Rectangle(v18); } catch {}
  try { v32.SetFocus(); } catch {}
  try { v19.ExpandAll(); } catch {}
  try { v21.set_AnchorLeft(false); } catch {}
  try { @v33 = cast<ScriptObject>(cast<Object>(v16)); } catch {}
  try { @v34 = v33.GetInterface(); } catch {}
  try { for (int i = 0; i < 100; ++i) Round2(i); } catch {}
  try { @v36 = cast<Wizard>(cast<Control>(v6)); } catch {}
  try { @v37 = v36.get_Parent(); } catch {}
  try { @v38 = cast<TrackBar>(v37); } catch {}
  try { v38.set_Left(2); } catch {}
  try { @v39 = InfoMessage; } catch {}
  try { array<Item@> copy = g_items; copy.sortAsc(); g_items = copy; } catch {}
  try { Project.get_TrafficEnabled(); } catch {}
  try { v25.set_PaddingRight(257); } catch {}
  try { v16.get_MarginTop(); } catch {}
  try { v9.get_Animation(); } catch {}
  try { v28.get_PaddingRight(); } catch {}
  try { @v40 = Project.get_Collaboration(); } catch {}
  try { @v40.OnUpdateContent = CollaborationGenericContentScriptEvent(g_last.OnCollaborationGenericContentScriptEvent); } catch {}
  try { @v41 = v16.GetChild(-1); } catch {}
  try { @v42 = cast<WindowContainer>(v41); } catch {}
  try { @v42.OnResize = OnNotifyEvent1; } catch {}
  try { @g_item.next = g_item; } catch {}
  try { v3.set_Left(125001); } catch {}
  try { @v43 = cast<Label>(cast<TextControl>(v7)); } catch {}
  try { @v44 = cast<TextControl>(v43); } catch {}
  try { @v45 = DateTime(uint16(-65536), uint16(256), uint16(16777217), uint16(-1), uint16(125000), uint16(256), uint16(-65536)); } catch {}
  try { @v46 = cast<Object>(v45); } catch {}
  try { v44.set_TagObject(v46); } catch {}
  try { v44.get_Underlined(); } catch {}
  try { @v47 = v18.get_TagObject(); } catch {}
  try { @v48 = v10.get_Content(); } catch {}
  try { @v49 = cast<HistoryMenuListItem>(cast<Object>(v6)); } catch {}
  try { @v50 = v49.AppendListItem(); } catch {}
  try { @v51 = v50.AppendListItem(); } catch {}
  try { v51.set_Maximize(false); } catch {}
  try { @v52 = v9.get_CustomCommands(); } catch {}
  try { @v53 = v52.CreateCustomCommand("\x00"); } catch {}
  try { v53.ReadString(); } catch {}
  try { v45.get_Second(); } catch {}
  try { @v54 = InfoMessage; } catch {}
  try { g_items.resize(0); } catch {}
  try { @v38.OnClick = NotifyEvent(g_item.OnNotifyEvent); } catch {}
  try { @v19.OnCompare = OnTreeViewCompareEvent0; } catch {}
  try { v8.DeleteChild(v19); } catch {}
  try { for (int i = 0; i < 100; ++i) g_items.insertLast(Item((i * 7919) % 100000)); } catch {}
  try { @v0.OnMouseLeave = OnNotifyEvent0; } catch {}
  try { v21.set_Visible(true); } catch {}
  try { @v55 = CheckBox(v3); } catch {}
  try { v55.get_Name(); } catch {}
  try { v0.SetPaddings(16777217, 257, 255, 0); } catch {}
  try { @v56 = Edit(v21); } catch {}
  try { v56.DeleteChild(v7); } catch {}
  try { @Connection.OnDisconnect = OnDisconnectEvent0; } catch {}
  try { @v32.OnMouseWheel = OnMouseWheelEvent0; } catch {}
  try { @v57 = v10.get_Conference(); } catch {}
  try { @v57.OnStart = OnConferenceStartScriptEvent0; } catch {}
  try { @v58 = Panel(v17); } catch {}
  try { v58.SetMargins(1, 2147483647, 65535, -65536); } catch {}
  try { @v60 = v59; } catch {}
  try { v60.get_Name(); } catch {}
  try { @v61 = Button(MainContainer); } catch {}
  try { v61.set_AnchorBottom(false); } catch {}
  try { @v62 = ComboBox(v26); } catch {}
  try { @v63 = cast<Object>(cast<Model>(v47)); } catch {}
  try { v62.AddObjectItem(Long(65536), v63); } catch {}
  try { v8.get_Height(); } catch {}
}
