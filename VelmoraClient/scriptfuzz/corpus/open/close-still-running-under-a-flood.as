// scriptfuzz: close-after=8 server=flood:722062983 input=1110782239
// Partly minimized (the run ended during it). Under the server's data flood and a busy user the
// program was still running 20 s after the timed close (sanitizer tree); what held it is not
// known yet. Not seen again in four runs in the sanitizer tree, with and without the end of the
// windows a file dialog opens (its script opens a save dialog under the busy user too, whose
// context menu without a parent the close did not end).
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
ScrollBox@ v0;
ModelVisibilityList@ v1;
List@ v2;
VehicleList@ v3;
Object@ v4;
Road@ v5;
Control@ v6;
Control@ v7;
TreeView@ v8;
TabControl@ v9;
Control@ v10;
Button@ v11;
ListBox@ v12;
ListBoxItem@ v13;
TextControl@ v14;
Control@ v15;
VelmoraActions@ v16;
VelmoraCollaborationModule@ v17;
VelmoraCollaborationContentModule@ v18;
RadioButton@ v19;
Wizard@ v20;
Object@ v21;
ShiftSet@ v22;
ShiftSet@ v23;
ShiftSet@ v24;
Wizard@ v25;
ShiftSet@ v26;
array<Window@> a27;
ColorPanel@ v28;
Object@ v29;
Rectangle@ v30;
TrackBar@ v31;
Label@ v32;
Collaboration@ v33;
Knob@ v34;
Control@ v35;
ComboBox@ v36;
CheckBox@ v37;
array<ShiftSet@> a38;
ColorBox@ v39;
TreeViewItem@ v40;
TreeViewItem@ v41;
TreeViewItem@ v42;
Control@ v43;
Edit@ v44;
Control@ v45;
WaitingIndicator@ v46;
GraphicComposer@ v47;
Bitmap@ v48;
ShiftSet@ v49;
ShiftSet@ v50;
Control@ v51;
Popup@ v52;
Object@ v53;
ConferenceMessageList@ v54;
ConferenceMessage@ v55;
DataBlob@ v56;
Splitter@ v57;
Control@ v58;
Popup@ v59;
URI@ v60;
URIExtensionFilter@ v61;
VelmoraEditModule@ v62;
TreeViewItem@ v63;
TreeViewItem@ v64;
ComboBox@ v65;
Control@ v66;
ImageTrackBar@ v67;
Control@ v68;
ColorPanel@ v69;
Control@ v70;
Button@ v71;
TabItem@ v72;
Object@ v73;
WaitingIndicator@ v74;
CustomCommandModule@ v75;
ListBox@ v76;
TabItem@ v77;
TextControl@ v78;
Label@ v79;
VelmoraNavigationModule@ v80;
VelmoraNavigationModule@ v81;
Road@ v82;
RadioButton@ v83;
TreeView@ v84;
DateTime@ v85;
ShiftSet@ v86;
VideoDisplay@ v87;
Control@ v88;
VideoDisplay@ v89;
array<Item@> g_items;
Item@ g_item = Item(0);
Item@ g_last = Item(1);
class Item {
  int key;
  Item@ next;
  ShiftSet@ held;
  Item(int k) { key = k; }
  ~Item() {
    if (++g_depth > 3) { --g_depth; return; }
    --g_depth;
  }
  int opCmp(const Item &in o) const { Meddle(); return key - o.key; }
  bool opEquals(const Item &in o) const { Meddle(); return key == o.key; }
  void OnNotifyEvent(Object@ p0) {
    if (++g_depth > 3) { --g_depth; return; }
    --g_depth;
  }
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
void OnKeyEvent0(Object@ p0, KeyInfo@ p1, ShiftSet@ p2) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnMouseWheelEvent0(Object@ p0, ShiftSet@ p1, float p2) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnCollaborationNewCommentScriptEvent0(CollaborationGenericContent@ p0, CollaborationComment@ p1, CollaborationComment@ p2) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnMouseEvent0(Object@ p0, MouseButton p1, ShiftSet@ p2, float p3, float p4) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnNotifyEvent0(Object@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnCurrentVisibilityChangeScriptEvent0(ModelVisibilityList@ p0, ModelVisibility@ p1) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnNotifyEvent1(Object@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnCollaborationCommentScriptEvent0(CollaborationGenericContent@ p0, CollaborationComment@ p1) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void OnDisconnectEvent0(VelmoraConnection@ p0) {
  if (++g_depth > 3) { --g_depth; return; }
  --g_depth;
}
void Round0(int i) { try { v24.get_Touch(); } catch {} }
void Round1(int i) { try { a27.insertLast(cast<Window>(cast<Object>(v1))); } catch {} }
void Round2(int i) { try { v36.get_TagObject(); } catch {} }
void Round3(int i) { try { a38.insertLast(cast<ShiftSet>(v21)); } catch {} }
void Round4(int i) { try { v44.set_Angle(-Inf()); } catch {} }
void Round5(int i) { try { v79.get_Enabled(); } catch {} }
void Round6(int i) { try { v32.get_ClipChildren(); } catch {} }
void Round7(int i) { try { v81.StartDrive(v82, false, v29); } catch {} }
void Round8(int i) { try { @g_item = Item(2); } catch {} }
void Round9(int i) { try { v83.get_Top(); } catch {} }
void main() {
  try { @v43 = v42.get_Parent(); } catch {}
  try { v43.set_Enabled(true); } catch {}
  try { @v44 = Edit(v0); } catch {}
  try { for (int i = 0; i < 10; ++i) Round4(i); } catch {}
  try { @v45 = v11.GetChild(255); } catch {}
  try { @v46 = WaitingIndicator(v45); } catch {}
  try { v46.get_AnchorTop(); } catch {}
  try { @v47 = cast<GraphicComposer>(cast<Object>(v9)); } catch {}
  try { @v48 = v47.GetBitmap(true); } catch {}
  try { v30.get_BorderColor(); } catch {}
  try { v6.get_OnResize(); } catch {}
  try { v36.get_ItemIndex(); } catch {}
  try { @v50 = v49; } catch {}
  try { @g_item.held = v50; } catch {}
  try { @v51 = cast<Control>(v31); } catch {}
  try { @v52 = Popup(v51); } catch {}
  try { @v52.OnMouseLeave = OnNotifyEvent0; } catch {}
  try { @v53 = cast<Object>(v52); } catch {}
  try { @v54 = cast<ConferenceMessageList>(v53); } catch {}
  try { @v55 = v54.ConferenceMessage(-65536); } catch {}
  try { @v1.OnCurrentVisibilityChange = OnCurrentVisibilityChangeScriptEvent0; } catch {}
  try { @v56 = v47.SaveToBlob(); } catch {}
  try { v56.ReadUInt64(); } catch {}
  try { @v57 = Splitter(v41); } catch {}
  try { v57.SetPaddings(256, 1048576, 65536, 65536); } catch {}
  try { @v58 = v34.GetChild(-65536); } catch {}
  try { @v59 = Popup(v58); } catch {}
  try { @v59.OnKeyUp = OnKeyEvent0; } catch {}
  try { @v60 = URI(); } catch {}
  try { @v61 = URIExtensionFilter("C:\\nul"); } catch {}
  try { v60.SelectLocalFileToSave(v61); } catch {}
  try { @v62 = v16.get_Edit(); } catch {}
  try { v62.TranslateSelectedModelInstance(0.0, -1.0, NaN()); } catch {}
  try { @v64 = v63; } catch {}
  try { v64.get_MarginRight(); } catch {}
  try { v71.set_Enabled(true); } catch {}
  try { v30.get_PaddingLeft(); } catch {}
  try { @v72 = cast<TabItem>(cast<Object>(v45)); } catch {}
  try { v72.set_AnchorTop(false); } catch {}
  try { @v12.OnClick = OnNotifyEvent1; } catch {}
}
