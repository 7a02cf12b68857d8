// scriptfuzz: close-after=30 server=data:907064000 input=0
// Partly minimized (the run ended during it). A search of an array of the script class's objects
// (whose opEquals meddles) aborted at the call's time limit, then destructors of the class were
// aborted one after the other: the window's thread stalled 13.6 s, with 9.5 s of its processor
// time, 3.7 s of it outside script calls (plain tree). The time outside the calls is not the
// destructors' (no longer started, one line for all): it is the main container's insertion into
// the scene once main has returned (TScreenForm::ShowIn from PreparationEnded, QGraphicsScene::
// addItem over every control the script made, the destructors' Popups among them), linear in
// the controls: some 60 us each on a loaded machine, 20,000 Popups 1.4 s, 40,000 2.6 s.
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
ColorBox@ v0;
VelmoraActions@ v1;
Label@ v2;
TextControl@ v3;
TabItem@ v4;
TrackBar@ v5;
TabControl@ v6;
Wizard@ v7;
TabControl@ v8;
Rectangle@ v9;
VideoDisplay@ v10;
Collaboration@ v11;
CollaborationIconList@ v12;
CollaborationIcon@ v13;
string v14;
HistoryMenuContentItem@ v15;
ListBox@ v16;
ListBoxItem@ v17;
RoadList@ v18;
Road@ v19;
ScrollBox@ v20;
Control@ v21;
Panel@ v22;
TreeView@ v23;
TreeViewItem@ v24;
TreeView@ v25;
Control@ v26;
VelmoraConferenceModule@ v27;
VelmoraConferenceModule@ v28;
HistoryMenuItem@ v29;
Bitmap@ v30;
ListBoxItem@ v31;
VelmoraActions@ v32;
VelmoraCollaborationModule@ v33;
VelmoraCollaborationContentModule@ v34;
CollaborationIcon@ v35;
ListBox@ v36;
VelmoraEditModule@ v37;
VelmoraEditModule@ v38;
URI@ v39;
Popup@ v40;
Control@ v41;
CheckBox@ v42;
ComboBox@ v43;
RadioButton@ v44;
CustomCommandModule@ v45;
Button@ v46;
ImageTrackBar@ v47;
array<Popup@> a48;
Wizard@ v49;
Image@ v50;
ColorPanel@ v51;
HistoryMenuItemEvent@ v52;
Wizard@ v53;
DataBlob@ v54;
Memo@ v55;
VelmoraActions@ v56;
array<Item@> g_items;
Item@ g_item = Item(0);
Item@ g_last = Item(1);
class Item {
  int key;
  Item@ next;
  VelmoraActions@ held;
  Item(int k) { key = k; }
  ~Item() {
    if (++g_depth > 3) { --g_depth; return; }
    try { for (int i = 0; i < 10; ++i) Round2(i); } catch {}
    --g_depth;
  }
  int opCmp(const Item &in o) const { Meddle(); return key - o.key; }
  bool opEquals(const Item &in o) const { Meddle(); return key == o.key; }
  void OnChangeEvent(Object@ p0) {
    if (++g_depth > 3) { --g_depth; return; }
    try { p0.toString(); } catch {}
    Throw();
    try { g_items.resize(0); } catch {}
    --g_depth;
  }
  void OnMouseEvent(Object@ p0, MouseButton p1, ShiftSet@ p2, float p3, float p4) {
    if (++g_depth > 3) { --g_depth; return; }
    try { if (g_items.length() > 1) @g_items[0].next = g_items[g_items.length() - 1]; } catch {}
    try { v22.set_PaddingLeft(7); } catch {}
    try { g_items.resize(0); } catch {}
    try { v36.get_PaddingBottom(); } catch {}
    --g_depth;
  }
  void OnNotifyEvent(Object@ p0) {
    if (++g_depth > 3) { --g_depth; return; }
    try { p0.toString(); } catch {}
    try { p0.toString(); } catch {}
    try { v36.get_PaddingBottom(); } catch {}
    Throw();
    try { v2.get_PaddingTop(); } catch {}
    try { @v56 = Project.get_Actions(); } catch {}
    try { g_items.findByRef(g_item); } catch {}
    --g_depth;
  }
}
int g_meddles = 0;
void Meddle() {
  if (++g_depth > 3) { --g_depth; return; }
  try { if (++g_meddles % 100 == 0) g_items.insertLast(Item(1)); } catch {}
  try { if (++g_meddles % 100 == 0) @g_item = Item(2); } catch {}
  --g_depth;
}
void OnNotifyEvent0(Object@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  try { @v49 = Wizard(v6); } catch {}
  try { v49.SetPaddings(0, 2, 255, -2147483648); } catch {}
  --g_depth;
}
void OnChangeEvent0(Object@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnHistoryMenuItemEvent0(HistoryMenuItem@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnMouseWheelEvent0(Object@ p0, ShiftSet@ p1, float p2) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnMouseMoveEvent0(Object@ p0, ShiftSet@ p1, float p2, float p3) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnCollaborationCommentScriptEvent0(CollaborationGenericContent@ p0, CollaborationComment@ p1) {
  if (++g_depth > 3) { --g_depth; return; }
  try { v55.set_PaddingBottom(256); } catch {}
  --g_depth;
}
void OnNotifyEvent1(Object@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  try { p0.toString(); } catch {}
  try { p0.toString(); } catch {}
  try { v42.SetPaddings(257, -1, 16777217, 0); } catch {}
  try { Hoard(); } catch {}
  try { @v23.OnChange = ChangeEvent(g_last.OnChangeEvent); } catch {}
  try { OnNotifyEvent1(p0); } catch {}
  --g_depth;
}
void Round0(int i) { try { v2.get_Width(); } catch {} }
void Round1(int i) { try { g_items.find(Item(53)); } catch {} }
void Round2(int i) { try { a48.insertLast(Popup(v0)); } catch {} }
void main() {
  try { @v0 = ColorBox(MainContainer); } catch {}
  try { @v0.OnResize = OnNotifyEvent0; } catch {}
  try { @v1 = Project.get_Actions(); } catch {}
  try { v31.set_PaddingBottom(16777217); } catch {}
  try { @v32 = Project.get_Actions(); } catch {}
  try { for (int i = 0; i < 1000; ++i) g_items.insertLast(Item((i * 7919) % 3)); } catch {}
  try { v0.set_AnchorRight(false); } catch {}
  try { @v33 = v32.get_Collaboration(); } catch {}
  try { @v34 = v33.get_Content(); } catch {}
  try { v34.AdminDeleteIcon(v35); } catch {}
  try { @v36 = ListBox(v10); } catch {}
  try { @v36.OnMouseWheel = OnMouseWheelEvent0; } catch {}
  try { @v38 = v37; } catch {}
  try { v14.substr(uint(7), 256); } catch {}
  try { for (int i = 0; i < 1000; ++i) Round1(i); } catch {}
  try { @v42.OnExit = OnNotifyEvent1; } catch {}
  try { v4.get_OnClick(); } catch {}
  try { g_items.sort(function(a, b) { Meddle(); return a !is null && b !is null && a.key < b.key; }); } catch {}
  try { @v47 = ImageTrackBar(v8); } catch {}
  try { v47.set_HitTest(false); } catch {}
  try { v24.set_PaddingBottom(0); } catch {}
  try { v7.set_Width(255); } catch {}
  try { @v7.OnMouseDown = MouseEvent(g_item.OnMouseEvent); } catch {}
}
