// scriptfuzz: close-after=5 server=flood:1862886187 input=902970031
// Found by the generator (plain tree), under the server's data flood and a busy user: the program
// ended 3.1 s (replayed: 2.7 s) after the timed close, after a 5.4 s stall of the window's thread
// (5.1 s of its processor time, none of it outside script calls). Not looked into yet.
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
TabControl@ v1;
TabItem@ v2;
Button@ v3;
Popup@ v4;
Control@ v5;
Memo@ v6;
Bitmap@ v7;
ColorBox@ v8;
Control@ v9;
CheckBox@ v10;
ComboBox@ v11;
VelmoraActions@ v12;
CustomCommandModule@ v13;
Control@ v14;
VideoDisplay@ v15;
HistoryMenu@ v16;
HistoryMenuItem@ v17;
HistoryMenuListItem@ v18;
HistoryMenuContentItem@ v19;
HistoryMenuItem@ v20;
VelmoraActions@ v21;
VelmoraCollaborationModule@ v22;
VelmoraConferenceModule@ v23;
Control@ v24;
WaitingIndicator@ v25;
ScrollBox@ v26;
ModelList@ v27;
Model@ v28;
Image@ v29;
RadioButton@ v30;
DateTime@ v31;
array<Item@> g_items;
Item@ g_item = Item(0);
Item@ g_last = Item(1);
class Item {
  int key;
  Item@ next;
  Button@ held;
  Item(int k) { key = k; }
  ~Item() {
    if (++g_depth > 3) { --g_depth; return; }
    --g_depth;
  }
  int opCmp(const Item &in o) const { Meddle(); return key - o.key; }
  bool opEquals(const Item &in o) const { Meddle(); return key == o.key; }
  void OnPluginNotification(DataBlob@ p0) {
    if (++g_depth > 3) { --g_depth; return; }
    --g_depth;
  }
}
int g_meddles = 0;
void Meddle() {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void Round0(int i) { try { for (int i = 0; i < 10000; ++i) g_items.insertLast(Item((i * 7919) % 3)); } catch {} }
void main() {
  try { for (int i = 0; i < 100; ++i) Round0(i); } catch {}
}
