// scriptfuzz: close-after=5 server=data:628630347 input=0
// Found by the generator (plain tree), minimized to a main that does nothing: with the server's
// data every 50 ms, the program ended 5.0 s (replayed: 4.4 s) after the timed close, and the
// window's thread stalled 2 s with 49 ms of its processor time (it waited, not worked). What it
// waits for is not known yet.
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
Collaboration@ v0;
Conference@ v1;
ConferenceMessageList@ v2;
Control@ v3;
Memo@ v4;
TreeView@ v5;
Window@ v6;
Window@ v7;
RoadList@ v8;
Road@ v9;
ProjectContent@ v10;
CollaborationComment@ v11;
Image@ v12;
Rectangle@ v13;
TabControl@ v14;
HistoryMenu@ v15;
HistoryMenuContentItem@ v16;
Label@ v17;
ColorPanel@ v18;
Control@ v19;
ComboBox@ v20;
Knob@ v21;
Container@ v22;
ColorBox@ v23;
Control@ v24;
Panel@ v25;
GraphicComposer@ v26;
VideoDisplay@ v27;
AudioStream@ v28;
VehicleList@ v29;
List@ v30;
Object@ v31;
Button@ v32;
TextControl@ v33;
Object@ v34;
Object@ v35;
Rectangle@ v36;
RadioButton@ v37;
TreeViewItem@ v38;
TreeViewItem@ v39;
ImageTrackBar@ v40;
Edit@ v41;
Control@ v42;
ListBox@ v43;
ListBoxItem@ v44;
VelmoraActions@ v45;
VelmoraCollaborationModule@ v46;
VelmoraCollaborationContentModule@ v47;
array<Item@> g_items;
Item@ g_item = Item(0);
Item@ g_last = Item(1);
class Item {
  int key;
  Item@ next;
  AudioStream@ held;
  Item(int k) { key = k; }
  ~Item() {
    if (++g_depth > 3) { --g_depth; return; }
    try { @v28 = Connection.ConnectAudioStream(Long(65536)); } catch {}
    try { g_items.find(Item(41)); } catch {}
    --g_depth;
  }
  int opCmp(const Item &in o) const { Meddle(); return key - o.key; }
  bool opEquals(const Item &in o) const { Meddle(); return key == o.key; }
  void OnHistoryMenuItemEvent(HistoryMenuItem@ p0) {
    if (++g_depth > 3) { --g_depth; return; }
    --g_depth;
  }
  void OnDisconnectEvent(VelmoraConnection@ p0) {
    if (++g_depth > 3) { --g_depth; return; }
    --g_depth;
  }
  void OnKeyEvent(Object@ p0, KeyInfo@ p1, ShiftSet@ p2) {
    if (++g_depth > 3) { --g_depth; return; }
    --g_depth;
  }
  void OnMouseMoveEvent(Object@ p0, ShiftSet@ p1, float p2, float p3) {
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
void OnNotifyEvent0(Object@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnHistoryMenuItemEvent0(HistoryMenuItem@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnDisconnectEvent0(VelmoraConnection@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnDisconnectEvent1(VelmoraConnection@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void Round0(int i) { try { v5.get_MarginLeft(); } catch {} }
void Round1(int i) { try { v44.get_MarginBottom(); } catch {} }
void Round2(int i) { try { v47.CreateIcon("", Long(16777216), Color(1), uint(16777217), "../../../../etc/passwd"); } catch {} }
void main() {
}
