// The script GUI as session scripts see it: every type, member declaration, factory, cast,
// funcdef, enumeration value and global function, in registration order, written exactly as
// the scripts' authors write them. A renamed parameter, a setter that lost its "&in" or a
// member registered in another place breaks scripts the server sends, so each is a failure.
#include <QRegularExpression>
#include <sstream>
#include <string>
#include <vector>

#include "GuiScriptTestFixture.h"
#include "core/KyrnScript.h"
#include "KyrnScriptGUI.h"

using namespace AngelScript;

namespace {

// ---- declarations of one type --------------------------------------------------------------

using Decls = std::vector<std::string>;

// Appends b to a copy of a and returns it, keeping both orders, so chained sums read in
// registration order. For example, {"x"} + {"y", "z"} gives {"x", "y", "z"}. Order matters because
// the test requires each member to sit after the one listed before it.
Decls operator+(Decls a, const Decls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A read/write property: "T get_P()" and "void set_P(T)".
Decls Prop(const std::string& type, const std::string& name) {
  // Getter first, then setter, so a property is expected to register its getter before its setter.
  // For example, Prop("int", "Left") gives "int get_Left()" and then "void set_Left(int)".
  return {type + " get_" + name + "()", "void set_" + name + "(" + type + ")"};
}
// A property set by reference: "void set_P(T &in)".
Decls RefProp(const std::string& type, const std::string& name) {
  // For example, RefProp("NotifyEvent@", "OnClick") gives "NotifyEvent@ get_OnClick()" and "void
  // set_OnClick(NotifyEvent@ &in)". A setter registered without "&in" is then not found by its
  // declaration and fails the test.
  return {type + " get_" + name + "()", "void set_" + name + "(" + type + " &in)"};
}
// Only the getter is listed. A setter registered as well would be a member no list names, and the
// final check of the test reports it.
Decls ReadOnly(const std::string& type, const std::string& name) { return {type + " get_" + name + "()"}; }
// The implicit cast method to a handle of base, for example "Object@ opImplCast()". Unlike opCast,
// it is not skipped by the final check, so every type lists each of its implicit casts.
Decls ImplicitCastTo(const std::string& base) { return {base + "@ opImplCast()"}; }

// Twelve event properties, each with a getter and an "&in" setter, give 24 declarations. They are
// shared by ControlSet and WindowContainerSet. The function-local static is built once, on the
// first call, and every later caller gets the same vector.
const Decls& Events() {
  static const Decls events = RefProp("NotifyEvent@", "OnResize") + RefProp("NotifyEvent@", "OnClick") +
                              RefProp("NotifyEvent@", "OnMouseEnter") + RefProp("NotifyEvent@", "OnMouseLeave") +
                              RefProp("MouseEvent@", "OnMouseDown") + RefProp("MouseEvent@", "OnMouseUp") +
                              RefProp("MouseMoveEvent@", "OnMouseMove") +
                              RefProp("MouseWheelEvent@", "OnMouseWheel") + RefProp("NotifyEvent@", "OnEnter") +
                              RefProp("NotifyEvent@", "OnExit") + RefProp("KeyEvent@", "OnKeyDown") +
                              RefProp("KeyEvent@", "OnKeyUp");
  return events;
}

// The members every Control has, in order. It is the prefix of every control type's list built by
// ControlType and of the lists that replace members by hand. It ends with the events and the
// implicit cast to Object.
const Decls& ControlSet() {
  static const Decls set =
      Prop("bool", "AnchorLeft") + Prop("bool", "AnchorTop") + Prop("bool", "AnchorRight") +
      Prop("bool", "AnchorBottom") + Prop("int", "MarginLeft") + Prop("int", "MarginTop") +
      Prop("int", "MarginRight") + Prop("int", "MarginBottom") + Prop("int", "PaddingLeft") +
      Prop("int", "PaddingTop") + Prop("int", "PaddingRight") + Prop("int", "PaddingBottom") + Prop("int", "Left") +
      Prop("int", "Top") + Prop("int", "Width") + Prop("int", "Height") + Prop("float", "Angle") +
      RefProp("Control@", "Parent") + Prop("bool", "Enabled") + Prop("bool", "HitTest") +
      Prop("bool", "ClipChildren") + Prop("bool", "Visible") + Prop("Align", "Align") +
      RefProp("Object@", "TagObject") + Prop("string", "Name") + Prop("Cursor", "Cursor") +
      Decls{"void SetOpacity(float value, bool animate)",
            "void SetAnchors(bool left, bool top, bool right, bool bottom)",
            "void SetMargins(int left, int top, int right, int bottom)",
            "void SetPaddings(int left, int top, int right, int bottom)",
            "void SetPosition(int left, int top)",
            "void SetSize(int width, int height)",
            "void SetPositionSize(int left, int top, int width, int height)",
            "void DeleteChildren()",
            "void DeleteChild(Control@)",
            "void SetFocus()",
            "void Repaint()"} +
      ReadOnly("int", "ChildCount") + Decls{"Control@ GetChild(int Index)"} + Events() + ImplicitCastTo("Object");
  return set;
}

// ControlSet followed by the text and font properties, ending with a second implicit cast, this
// one to Control. A TextControl therefore carries both "Object@ opImplCast()" and "Control@
// opImplCast()", told apart by their return types.
const Decls& TextControlSet() {
  static const Decls set = ControlSet() + RefProp("string", "Text") + Prop("bool", "Bold") + Prop("bool", "Italic") +
                           Prop("bool", "Underlined") + Prop("bool", "StrikedOut") +
                           Prop("TextAlign", "HorizontalAlignment") + Prop("TextAlign", "VerticalAlignment") +
                           Prop("Color", "FontColor") + Prop("float", "FontSize") + Prop("bool", "WordWrap") +
                           ImplicitCastTo("Control");
  return set;
}

// A shorter set than ControlSet: Width and Height are read-only, and there are no anchors,
// margins, position setters or SetEffect. Its only implicit cast is to Object; the cast to Control
// is appended by the WindowContainer entry itself.
const Decls& WindowContainerSet() {
  static const Decls set = ReadOnly("int", "Width") + ReadOnly("int", "Height") +
                           Decls{"void DeleteChildren()", "void DeleteChild(Control@)", "void SetFocus()"} +
                           ReadOnly("int", "ChildCount") + Decls{"Control@ GetChild(int Index)"} + Events() +
                           ImplicitCastTo("Object");
  return set;
}

// Placed straight after the member set in most control types, before kOnChange and the type's own
// members.
const Decls kSetEffect = {
    "void SetEffect(EffectType type, Color color, float param1, float param2, float param3, float param4)"};
// Added by ControlType only when change is true. ListBox and TreeView place it by hand.
const Decls kOnChange = RefProp("ChangeEvent@", "OnChange");

// One test case: a script type, the type expected to hold the explicit cast to it, its factories
// and its members.
struct TypeDecls {
  // Looked up with GetTypeInfoByName, so it is the script name without "@".
  std::string type;
  std::string base;       // the script type with the explicit cast to this one
  // Compared by index, so their order and count must match the engine's factory list exactly. An
  // empty list means scripts cannot construct the type themselves.
  Decls factories;
  Decls members;          // in registration order
};

// Lets googletest print a failing parameter as its type name instead of dumping the struct.
void PrintTo(const TypeDecls& decls, std::ostream* out) { *out << decls.type; }

// A control type by the common rule: factory, member set, SetEffect, OnChange, own members,
// casts with the direct script base.
TypeDecls ControlType(const std::string& type, bool text, bool change, const Decls& own) {
  // Builds a type by the common rule. For example, ControlType("Label", true, false, Prop("bool",
  // "AutoSize")) gives base "TextControl" and factory "Label@ Label(Control &parent)". Its members
  // are TextControlSet, then SetEffect, then get/set AutoSize, then "TextControl@ opImplCast()".
  const std::string base = text ? "TextControl" : "Control";
  return {type, base, {type + "@ " + type + "(Control &parent)"},
          (text ? TextControlSet() : ControlSet()) + kSetEffect + (change ? kOnChange : Decls{}) + own +
              ImplicitCastTo(base)};
}

// Control and TextControl have no factories, and Window's list does not start from ControlSet.
// Each entry is also checked for an explicit cast from its base and from Object.
std::vector<TypeDecls> MemberSetsWindowsAndContainers() {
  return {
      {"Control", "Object", {}, ControlSet()},
      {"TextControl", "Control", {}, TextControlSet()},
      {"Window",
       "Object",
       {"Window@ Window(Window @Parent)"},
       Decls{"void Show()", "int ShowModal()", "void Close()"} + Prop("int", "Left") + Prop("int", "Top") +
           Prop("int", "Width") + Prop("int", "Height") + RefProp("string", "Title") +
           Decls{"void SetSize(int width, int height)"} + ImplicitCastTo("Object") +
           RefProp("NotifyEvent@", "OnShow") + RefProp("CloseEvent@", "OnClose") +
           ReadOnly("WindowContainer@", "Container")},
      ControlType("Container", false, false,
                  {"void SetBackground(uint8 radius, Color FillColor)",
                   "void SetBackgroundAndBorder(uint8 Radius, Color FillColor, int BorderWidth, Color BorderColor)"}),
      {"WindowContainer",
       "Control",
       {},
       ReadOnly("Window@", "Window") + Decls{"Window@ CreateChildWindow()"} + WindowContainerSet() + kSetEffect +
           ImplicitCastTo("Control")},
  };
}

// Types that follow ControlType's rule with no member replaced, so only their own members differ.
std::vector<TypeDecls> PlainControls() {
  return {
      ControlType("Rectangle", false, false,
                  Prop("Color", "FillColor") + Prop("Color", "BorderColor") + Prop("bool", "BorderLeft") +
                      Prop("bool", "BorderTop") + Prop("bool", "BorderRight") + Prop("bool", "BorderBottom") +
                      Prop("float", "BorderWidth") + Prop("float", "Radius") +
                      Decls{"void SetBorders(bool left, bool top, bool right, bool bottom)"}),
      ControlType("Panel", false, false, {}),
      ControlType("Label", true, false, Prop("bool", "AutoSize")),
      ControlType("Button", true, false,
                  Prop("bool", "IsPressed") + Prop("bool", "StaysPressed") + Prop("ImagePosition", "ImagePosition") +
                      Prop("float", "InternalPadding") + Prop("ButtonStyle", "Style") + RefProp("Bitmap@", "Bitmap")),
      ControlType("CheckBox", true, true, Prop("bool", "Checked")),
      ControlType("Edit", false, true,
                  RefProp("string", "Text") + RefProp("string", "CharFilter") + Prop("bool", "Password") +
                      Prop("int", "MaxLength") + Prop("TextAlign", "TextAlignment")),
      ControlType("TrackBar", false, true,
                  Prop("float", "Min") + Prop("float", "Max") + Prop("float", "Value") + Prop("float", "Frequency") +
                      Prop("OrientationType", "Orientation")),
      ControlType("RadioButton", true, true, Prop("bool", "Checked") + RefProp("string", "GroupName")),
      ControlType("ComboBox", false, true,
                  Decls{"void AddItem(string value)", "void AddObjectItem(string caption, Object@ value)",
                        "void DeleteItem(int index)", "int IndexOf(string value)", "int IndexOfObject(Object@ value)",
                        "void Clear()", "string GetItem(int index)", "Object@ GetItemObject(int index)",
                        "void SetItemText(int index, string value)", "void SetItemObject(int index, Object@ value)",
                        "void SetItemTextObject(int index, string caption, Object@ value)"} +
                      Prop("int", "ItemIndex") + Prop("float", "ItemHeight") + ReadOnly("int", "Count")),
      ControlType("Memo", false, true,
                  Prop("int", "MaxLength") + ReadOnly("int", "Count") + Prop("bool", "WordWrap") +
                      RefProp("string", "Text") + Decls{"void Append(string value)"}),
      ControlType("Image", false, false, RefProp("Bitmap@", "Bitmap") + Prop("ImageWrapMode", "WrapMode")),
  };
}

// Popup takes its factory and base from ControlType, but its members are rebuilt. OnPopup, OnClose
// and the implicit cast come before its methods, unlike the common rule, which puts the cast last.
std::vector<TypeDecls> PopupTabAndFurtherControls() {
  TypeDecls popup = ControlType("Popup", false, false, {});
  popup.members = ControlSet() + kSetEffect + RefProp("NotifyEvent@", "OnPopup") + RefProp("NotifyEvent@", "OnClose") +
                  ImplicitCastTo("Control") +
                  Decls{"void Popup()", "void PopupModal()", "void Close()", "void SetTarget(Control@ &in)"} +
                  ReadOnly("Control@", "Target") + Prop("Placement", "Placement");
  // ColorBox has the same shape: the implicit cast is registered before FillColor, so the rule's
  // order would fail it.
  TypeDecls colorBox = ControlType("ColorBox", false, false, {});
  colorBox.members = ControlSet() + kSetEffect + ImplicitCastTo("Control") + Prop("Color", "FillColor");
  // TabItem has no factory; its base is TextControl.
  return {
      popup,
      colorBox,
      ControlType("ColorPanel", false, true,
                  ReadOnly("ColorBox@", "ColorBox") + Decls{"void SetColorBox(ColorBox@ &in)"} +
                      Prop("uint32", "Color")),
      {"TabItem", "TextControl", {}, TextControlSet() + kSetEffect + ImplicitCastTo("TextControl")},
      ControlType("TabControl", false, true,
                  Decls{"int get_TabCount()", "TabItem@ get_Tab(int Index)"} + Prop("int", "TabHeight") +
                      Prop("int", "TabIndex") + Prop("bool", "TabFullSize") +
                      Decls{"TabItem@ AppendTab(string &in)", "void RemoveTab(int index)"}),
      ControlType("WaitingIndicator", false, false, Prop("bool", "Started") + Prop("IndicatorStyle", "Style")),
      ControlType("Splitter", false, false, Prop("OrientationType", "Orientation") + Prop("bool", "ShowGrip")),
      ControlType("ScrollBox", false, false, {}),
  };
}

// ListBox keeps kOnChange straight after SetEffect, but its own members come before the cast and
// differ from what ControlType would add.
std::vector<TypeDecls> VideoBitmapListAndTree() {
  TypeDecls listBox = ControlType("ListBox", false, true, {});
  listBox.members = ControlSet() + kSetEffect + kOnChange + ReadOnly("int", "Count") +
                    Decls{"string GetItemText(int index)", "ListBoxItem@ GetItem(int index)"} +
                    Prop("int", "ItemIndex") + Prop("float", "ItemHeight") + Prop("bool", "Multiselect") +
                    Decls{"ListBoxItem@ AddItem(string value)", "int IndexOf(string value)",
                          "void DeleteItem(int index)", "void Clear()"} +
                    ImplicitCastTo("Control");
  // TreeView registers OnChange before SetEffect, which is the reverse of ControlType's order, so
  // its list is rebuilt.
  TypeDecls tree = ControlType("TreeView", false, true, {});
  tree.members = ControlSet() + kOnChange + kSetEffect + ReadOnly("TreeViewItem@", "Selected") +
                 Prop("bool", "Sort") + ReadOnly("int", "Count") + Prop("TreeViewStyle", "Style") +
                 Decls{"TreeViewItem@ GetItem(int index)", "void ExpandAll()", "void CollapseAll()"} +
                 RefProp("TreeViewCompareEvent@", "OnCompare") + ImplicitCastTo("Control");
  // VideoDisplay follows the rule. The Bitmap, GraphicObject and GraphicComposer entries derive
  // from Object directly and list no ControlSet.
  return {
      ControlType("VideoDisplay", false, false,
                  Decls{"void GrabLastFrame(Bitmap@ Frame)"} + RefProp("MouseEvent@", "OnVideoMouseDown") +
                      RefProp("MouseEvent@", "OnVideoMouseUp") + RefProp("MouseMoveEvent@", "OnVideoMouseMove")),
      {"Bitmap",
       "Object",
       {"Bitmap@ Bitmap(URI@)", "Bitmap@ Bitmap(File@)", "Bitmap@ Bitmap(int Width, int Height)"},
       ReadOnly("int", "Width") + ReadOnly("int", "Height") +
           Decls{"void Fill(Color color)", "void Fill(float x, float y, float w, float h, Color color)",
                 "Color GetPixel(int x, int y)", "void SaveToFile(File@ File)", "void SaveToBlob(DataBlob@ Blob)",
                 "void SetSource(Bitmap@ SourceBitmap)", "void UpdateDestinations()"} +
           ImplicitCastTo("Object")},
      {"GraphicObject",
       "Object",
       {},
       ReadOnly("GraphicObjectFlag", "Flags") + Prop("Color", "LineColor") + Prop("float", "LineWidth") +
           Prop("Color", "FillColor") + Prop("float", "TranslateX") + Prop("float", "TranslateY") +
           Prop("float", "ScaleX") + Prop("float", "ScaleY") + Prop("float", "RotateAngle") +
           Decls{"void AddPoint(float X, float Y)"} + ReadOnly("int", "PointCount") +
           Decls{"void UpdatePoint(int Index, float X, float Y)", "void DeletePoint(int Index)",
                 "void Highlight(bool highlighted)"} +
           ImplicitCastTo("Object")},
      {"GraphicComposer",
       "Object",
       {"GraphicComposer@ GraphicComposer()"},
       Decls{"void SetSize(int width, int height)"} + ReadOnly("int", "InternalWidth") +
           ReadOnly("int", "InternalHeight") +
           Decls{"GraphicObject@ HitTest(int, int)", "Bitmap@ GetBitmap(bool)", "void LoadFromBlob(DataBlob@)",
                 "DataBlob@ SaveToBlob()"} +
           Prop("Color", "LineColor") + Prop("float", "LineWidth") + Prop("Color", "FillColor") +
           Decls{"GraphicObject@ CreatePolyline()", "GraphicObject@ CreatePolygon()",
                 "GraphicObject@ CreateEllipse(float, float, float, float)",
                 "GraphicObject@ CreateBitmap(Bitmap@ &in)"} +
           ReadOnly("int", "ObjectCount") +
           Decls{"void DeleteObject(GraphicObject@)", "void Clear()", "void Lock()", "void Unlock()"} +
           RefProp("NotifyEvent@", "OnChange") + ImplicitCastTo("Object")},
      {"ListBoxItem", "TextControl", {}, TextControlSet() + kSetEffect + Prop("bool", "Selected") +
                                             ImplicitCastTo("TextControl")},
      listBox,
      tree,
      {"TreeViewItem",
       "TextControl",
       {"TreeViewItem@ TreeViewItem(TreeView &tree)", "TreeViewItem@ TreeViewItem(TreeView &tree, TreeViewItem &parent)"},
       TextControlSet() + kSetEffect + Prop("bool", "Selected") + Prop("bool", "Expanded") +
           ReadOnly("int", "Count") + ReadOnly("TreeView@", "Tree") + Decls{"TreeViewItem@ GetItem(int index)"} +
           ImplicitCastTo("TextControl")},
  };
}

// Knob: its implicit cast to Control is registered before its own properties.
std::vector<TypeDecls> CompositeControls() {
  TypeDecls knob = ControlType("Knob", false, false, {});
  knob.members = ControlSet() + kSetEffect + ImplicitCastTo("Control") + Prop("float", "Max") + Prop("float", "Min") +
                 Prop("float", "Value") + ReadOnly("float", "KnobAngle") + Prop("float", "AngleRange") +
                 Prop("bool", "EffectEnabled") + Prop("Color", "EffectColor") +
                 Prop("ZeroDirection", "ZeroDirection") + RefProp("Bitmap@", "Bitmap");
  // ImageTrackBar: like Knob, its cast precedes its own members.
  TypeDecls trackBar = ControlType("ImageTrackBar", false, false, {});
  trackBar.members = ControlSet() + kSetEffect + ImplicitCastTo("Control") + Prop("Align", "ImageAlignment") +
                     Prop("int", "ImageWidth") + Prop("int", "ImageHeight") + Prop("int", "Max") +
                     Prop("int", "Value") + Prop("bool", "EffectEnabled") + Prop("bool", "InnerEffectEnabled") +
                     Prop("Color", "EffectColor") + Prop("Color", "InnerEffectColor") +
                     Prop("Color", "SelectedEffectColor") + Prop("ImageAdjust", "AutoAdjust") +
                     Prop("ImageWrapMode", "WrapMode") + RefProp("Bitmap@", "TrueBitmap") +
                     RefProp("Bitmap@", "FalseBitmap");
  // The shared prefix of the three HistoryMenu item types. Object uses Prop, so its setter is
  // expected as "void set_Object(Object@)" without "&in", while Menu has only a getter.
  const Decls itemSet = RefProp("Bitmap@", "Bitmap") + Prop("bool", "Enabled") + Prop("bool", "Visible") +
                        Prop("Object@", "Object") + Decls{"HistoryMenu@ get_Menu()"} + Prop("bool", "Maximize") +
                        Prop("string", "Text") + RefProp("HistoryMenuItemEvent@", "OnSelect") +
                        RefProp("HistoryMenuItemEvent@", "OnOpen") + RefProp("HistoryMenuItemEvent@", "OnClose");
  // Shared by HistoryMenu and HistoryMenuListItem, in this order.
  const Decls appends = {"HistoryMenuItem@ AppendItem()", "HistoryMenuListItem@ AppendListItem()",
                         "HistoryMenuContentItem@ AppendContentItem()"};
  // Wizard has two factories, taking a Window parent or a Control parent, checked in this order.
  return {
      {"Wizard",
       "Control",
       {"Wizard@ Wizard(Window &parent)", "Wizard@ Wizard(Control &parent)"},
       ControlSet() + ReadOnly("int", "PageCount") + Prop("int", "PageIndex") + Prop("int", "StepIndicatorWidth") +
           Prop("TextAlign", "StepIndicatorAlignment") + Prop("Color", "StepIndicatorColor") +
           Prop("Color", "StepIndicatorBorderColor") + Prop("Color", "StepIndicatorSelectedColor") +
           Prop("TextAlign", "TitleAlignment") + Prop("Color", "TitleColor") + Prop("uint32", "TitleSize") +
           Prop("TextAlign", "DescriptionAlignment") + Prop("Color", "DescriptionColor") +
           Prop("uint32", "DescriptionSize") +
           Decls{"Container@ GetPage(int index)",
                 "Container@ AppendPage(string buttontext, string title, string description)", "bool Start()"} +
           RefProp("WizardAllowEvent@", "OnNextQuery") + RefProp("WizardAllowEvent@", "OnBackQuery") +
           RefProp("WizardAllowEvent@", "OnFinishQuery") + RefProp("NotifyEvent@", "OnPageChange") +
           RefProp("NotifyEvent@", "OnClose") + RefProp("NotifyEvent@", "OnFinish") + ImplicitCastTo("Control")},
      trackBar,
      {"HistoryMenu",
       "Control",
       {"HistoryMenu@ HistoryMenu(Control &parent)"},
       RefProp("Bitmap@", "StartBitmap") + RefProp("Bitmap@", "StopBitmap") + appends +
           Decls{"void Open()", "void Reopen()", "void ReopenCurrent()", "void Close()", "void Back()"} +
           ReadOnly("HistoryMenuItem@", "MainItem") + Prop("int", "ItemWidth") + Prop("int", "ItemHeight") +
           Prop("bool", "Visible") + ImplicitCastTo("Control") + ImplicitCastTo("Object") +
           RefProp("HistoryMenuEvent@", "OnOpenQuery")},
      {"HistoryMenuItem", "Object", {}, itemSet + ImplicitCastTo("Object")},
      {"HistoryMenuContentItem", "HistoryMenuItem", {},
       itemSet + ReadOnly("Container@", "Content") + ImplicitCastTo("HistoryMenuItem") + ImplicitCastTo("Object")},
      {"HistoryMenuListItem", "HistoryMenuItem", {},
       itemSet + appends + ImplicitCastTo("HistoryMenuItem") + ImplicitCastTo("Object")},
      knob,
  };
}

// A declaration in one spelling: "Control@ &in" and the engine's "Control@&in" alike, "&inout"
// of a reference-type parameter as "&", "uint32" as "uint".
std::string Compact(const std::string& text) {
  // For example, "void SetTarget(Control@ &in)" becomes "void SetTarget(Control@&in)". "&inout" is
  // shortened before the spaces are dropped, and "Object @Caller" becomes "Object@Caller".
  QString s = QString::fromStdString(text);
  s.replace("&inout", "&");
  // Removes any whitespace on either side of each "@" or "&", keeping the sign itself through the
  // back-reference.
  s.replace(QRegularExpression("\\s*([@&])\\s*"), "\\1");
  // The word boundaries leave identifiers that only contain "uint32", such as "uint32x",
  // unchanged.
  s.replace(QRegularExpression("\\buint32\\b"), "uint");
  // simplified trims the ends and collapses the remaining runs of whitespace to single spaces.
  return s.simplified().toStdString();
}

// Its parameter list with the names: the return type is matched by the lookup itself (and the
// engine writes a method named like its type without one).
std::string Spelled(const std::string& text) {
  // For example, "Label@ Label(Control &parent)" gives "(Control&parent)". A text with no "(" is
  // returned whole after compacting.
  const std::string compact = Compact(text);
  const size_t open = compact.find('(');
  return open == std::string::npos ? compact : compact.substr(open);
}

// One instance per TypeDecls in the instantiations below, each with its own fixture.
class GuiDeclarations : public GuiScriptTest, public ::testing::WithParamInterface<TypeDecls> {
 protected:
  // Reaches the AngelScript engine through m_instance; the static_cast requires m_instance to be a
  // TKyrnScript.
  asIScriptEngine* Engine() const { return static_cast<TKyrnScript*>(m_instance)->Engine(); }
};

TEST_P(GuiDeclarations, RegisteredAsScriptsWriteThemInThisOrder) {
  const TypeDecls& expected = GetParam();
  // A missing type stops this case at once, since the later lookups would dereference it.
  asITypeInfo* type = Engine()->GetTypeInfoByName(expected.type.c_str());
  ASSERT_NE(type, nullptr) << expected.type;

  // The count is exact: an extra factory fails the case even if every listed one is found.
  ASSERT_EQ(type->GetFactoryCount(), expected.factories.size()) << expected.type;
  for (size_t i = 0; i < expected.factories.size(); ++i) {
    asIScriptFunction* factory = type->GetFactoryByIndex(asUINT(i));
    // GetFactoryByDecl matches types only, so this confirms order. The next line compares
    // parameter names, which the third argument of GetDeclaration includes.
    EXPECT_EQ(type->GetFactoryByDecl(expected.factories[i].c_str()), factory) << expected.factories[i];
    EXPECT_EQ(Spelled(factory->GetDeclaration(false, false, true)), Spelled(expected.factories[i]));
  }

  // Every member the text names, found by its declaration, after the one before it. The
  // explicit casts of other types to this one's descendants sit between them and are left out.
  int previous = -1;
  // GetMethodByDecl matches by signature. Comparing the spelled declarations then catches a
  // renamed parameter, which the lookup alone would accept.
  for (const std::string& declaration : expected.members) {
    asIScriptFunction* method = type->GetMethodByDecl(declaration.c_str());
    ASSERT_NE(method, nullptr) << expected.type << ": " << declaration;
    EXPECT_EQ(Spelled(method->GetDeclaration(false, false, true)), Spelled(declaration))
        << expected.type << ": parameter names of " << declaration;
    int index = -1;
    // A linear search for the method's position in registration order.
    for (asUINT m = 0; m < type->GetMethodCount(); ++m) {
      if (type->GetMethodByIndex(m) == method) index = int(m);
    }
    // For example, if set_Left were registered at index 0 and get_Left at index 1, set_Left's 0 is
    // not greater than 1 and fails. A declaration listed twice also fails, because the same index
    // is not greater.
    EXPECT_GT(index, previous) << expected.type << ": " << declaration << " registered too early";
    previous = index;
  }
  // Nothing further but explicit casts to other types.
  for (asUINT m = 0; m < type->GetMethodCount(); ++m) {
    asIScriptFunction* method = type->GetMethodByIndex(m);
    // Explicit casts to other types are registered on this type by those types' own steps, so they
    // are excluded.
    if (std::string(method->GetName()) == "opCast") continue;
    bool named = false;
    // The method counts as known when any expected declaration resolves to this same method.
    for (const std::string& declaration : expected.members) named |= type->GetMethodByDecl(declaration.c_str()) == method;
    EXPECT_TRUE(named) << expected.type << " has a member the scripts do not know: "
                       << method->GetDeclaration(false, false, true);
  }

  // The explicit cast from the base (and from Object) to the type.
  const std::string cast = expected.type + "@ opCast()";
  // For example, the Label case requires "Label@ opCast()" on both TextControl and Object. The
  // base name must therefore be a registered type.
  EXPECT_NE(Engine()->GetTypeInfoByName(expected.base.c_str())->GetMethodByDecl(cast.c_str()), nullptr)
      << expected.base << " -> " << expected.type;
  EXPECT_NE(Engine()->GetTypeInfoByName("Object")->GetMethodByDecl(cast.c_str()), nullptr)
      << "Object -> " << expected.type;
}

// Names each case after its type, for example
// PlainControls/GuiDeclarations.RegisteredAsScriptsWriteThemInThisOrder/Label.
std::string TypeName(const ::testing::TestParamInfo<TypeDecls>& info) { return info.param.type; }

// Five groups, each a separate instantiation prefix, so a type name may not repeat within one
// group.
INSTANTIATE_TEST_SUITE_P(MemberSetsWindowsAndContainers, GuiDeclarations,
                         ::testing::ValuesIn(MemberSetsWindowsAndContainers()), TypeName);
INSTANTIATE_TEST_SUITE_P(PlainControls, GuiDeclarations, ::testing::ValuesIn(PlainControls()), TypeName);
INSTANTIATE_TEST_SUITE_P(PopupTabAndFurtherControls, GuiDeclarations,
                         ::testing::ValuesIn(PopupTabAndFurtherControls()), TypeName);
INSTANTIATE_TEST_SUITE_P(VideoBitmapListAndTree, GuiDeclarations, ::testing::ValuesIn(VideoBitmapListAndTree()),
                         TypeName);
INSTANTIATE_TEST_SUITE_P(CompositeControls, GuiDeclarations, ::testing::ValuesIn(CompositeControls()), TypeName);

// ---- order of the registration, funcdefs, value types, global functions ----------------------

class GuiRegistrationOrder : public GuiScriptTest {
 protected:
  // The same engine access as in GuiDeclarations.
  asIScriptEngine* Engine() const { return static_cast<TKyrnScript*>(m_instance)->Engine(); }
};

TEST_F(GuiRegistrationOrder, TypesEnumerationsAndFuncdefsComeInTheirSteps) {
  // Bitmap, GraphicObject and GraphicComposer are expected after TextControl and before Window.
  // Each name in the list is unique.
  const std::vector<std::string> types = {
      "ShiftSet", "KeyInfo", "Control", "TextControl", "Bitmap", "GraphicObject", "GraphicComposer", "Window",
      "Container", "WindowContainer",
      "Rectangle", "Panel", "Label", "Button", "CheckBox", "Edit", "TrackBar", "RadioButton", "ComboBox", "Memo",
      "Image", "Popup", "ColorBox", "ColorPanel", "ListBoxItem", "ListBox", "Wizard", "ImageTrackBar", "HistoryMenu",
      "HistoryMenuItem", "HistoryMenuContentItem", "HistoryMenuListItem", "TabControl", "TabItem", "TreeView",
      "TreeViewItem", "WaitingIndicator", "Splitter", "ScrollBox", "VideoDisplay", "Knob"};
  std::vector<std::string> registered;
  // Keeps only the listed names, in engine order. Other object types drop out, while a missing or
  // misplaced GUI type changes the vector.
  for (asUINT i = 0; i < Engine()->GetObjectTypeCount(); ++i) {
    const std::string name = Engine()->GetObjectTypeByIndex(i)->GetName();
    if (std::find(types.begin(), types.end(), name) != types.end()) registered.push_back(name);
  }
  EXPECT_EQ(registered, types);

  const std::vector<std::string> enums = {
      "Cursor", "MouseButton", "KeyCode", "TextAlign", "Align", "Color", "CalloutDirection", "Placement",
      "ImageAdjust", "ImageWrapMode", "OrientationType", "ImagePosition", "ButtonStyle", "TreeViewStyle",
      "DialogType", "DialogButton", "CompareResult", "IndicatorStyle", "EffectType", "ZeroDirection",
      "GraphicObjectFlag", "CloseAction"};
  std::vector<std::string> registeredEnums;
  // Filtered the same way as the types, so only the order and presence of these enumerations are
  // checked.
  for (asUINT i = 0; i < Engine()->GetEnumCount(); ++i) {
    const std::string name = Engine()->GetEnumByIndex(i)->GetName();
    if (std::find(enums.begin(), enums.end(), name) != enums.end()) registeredEnums.push_back(name);
  }
  EXPECT_EQ(registeredEnums, enums);

  // Unlike types and enumerations, the registered list is not filtered by name. Any further global
  // funcdef fails the comparison, and parameter names count.
  const std::vector<std::string> funcdefs = {
      "void NotifyEvent(Object @Caller)",
      "void KeyEvent(Object @Caller, KeyInfo @Key, ShiftSet @Modifiers)",
      "void MouseEvent(Object @Caller, MouseButton Button, ShiftSet @Modifiers, float X, float Y)",
      "void MouseMoveEvent(Object @Caller, ShiftSet @Modifiers, float X, float Y)",
      "void MouseWheelEvent(Object @Caller, ShiftSet @Modifiers, float Delta)",
      "void ChangeEvent(Object @Caller)",
      "CloseAction CloseEvent(Control @Caller)",
      "bool WizardAllowEvent(Object @Caller)",
      "void HistoryMenuItemEvent(HistoryMenuItem @Caller)",
      "bool HistoryMenuEvent(HistoryMenu @Caller)",
      "CompareResult TreeViewCompareEvent(TreeViewItem @item1, TreeViewItem @item2)"};
  std::vector<std::string> registeredFuncdefs;
  for (asUINT i = 0; i < Engine()->GetFuncdefCount(); ++i) {
    asITypeInfo* funcdef = Engine()->GetFuncdefByIndex(i);
    // Funcdefs declared inside a type are left out, so only global ones are compared.
    if (funcdef->GetParentType() != nullptr) continue;  // array<T>::less and the like
    asIScriptFunction* signature = funcdef->GetFuncdefSignature();
    // Both sides are compacted, so "Object @Caller" and "Object@Caller" compare equal.
    registeredFuncdefs.push_back(Compact(signature->GetDeclaration(true, false, true)));
  }
  std::vector<std::string> expectedFuncdefs;
  for (const std::string& funcdef : funcdefs) expectedFuncdefs.push_back(Compact(funcdef));
  EXPECT_EQ(registeredFuncdefs, expectedFuncdefs);

  // The lookup matches the signature, and the compare then checks parameter names. Compact turns
  // "uint32" on both sides into "uint".
  for (const char* global : {"string CharCodeToString(int CharCode)", "Color ARGBToColor(uint32 Value)"}) {
    asIScriptFunction* function = Engine()->GetGlobalFunctionByDecl(global);
    ASSERT_NE(function, nullptr) << global;
    EXPECT_EQ(Spelled(function->GetDeclaration(true, false, true)), Spelled(global));
  }

  // The value types handed to handlers: read-only members in the order of the shift-state bits.
  asITypeInfo* shift = Engine()->GetTypeInfoByName("ShiftSet");
  // Ten names, matching the loop bound below. Method index i must be bool get_<bits[i]>(), with no
  // setter among the first ten.
  const char* bits[] = {"Shift", "Alt", "Ctrl", "Left", "Right", "Middle", "Double", "Touch", "Pen", "Command"};
  for (asUINT i = 0; i < 10; ++i) {
    // GetDeclaration(false) omits the type prefix and the parameter names, and the result is
    // compared without compacting.
    EXPECT_EQ(std::string(shift->GetMethodByIndex(i)->GetDeclaration(false)), std::string("bool get_") + bits[i] + "()");
  }
  asITypeInfo* key = Engine()->GetTypeInfoByName("KeyInfo");
  // KeyInfo's first two methods, in this order.
  EXPECT_EQ(std::string(key->GetMethodByIndex(0)->GetDeclaration(false)), "string get_String()");
  EXPECT_EQ(std::string(key->GetMethodByIndex(1)->GetDeclaration(false)), "uint16 get_Code()");
  // Neither type has a factory, so scripts receive them only as handler arguments.
  for (asITypeInfo* type : {shift, key}) EXPECT_EQ(type->GetFactoryCount(), 0u) << type->GetName();
}

// ---- every enumeration value -----------------------------------------------------------------

struct EnumValues {
  // Looked up with GetTypeInfoByName.
  const char* name;
  bool rgb;            // the values are the red, green and blue bytes of an opaque colour
  // Whitespace-separated pairs, read with stream extraction. The value is decimal, or hex when rgb
  // is set.
  const char* values;  // "Name value Name value ..."
};

// Each row comes from the included file in the layout of EnumValues.
const EnumValues kEnumValues[] = {
#include "GuiEnumValues.inc"
};

TEST_F(GuiRegistrationOrder, EveryEnumerationValueInOrder) {
  // SCOPED_TRACE tags every failure in one pass with the enumeration it belongs to.
  for (const EnumValues& table : kEnumValues) {
    SCOPED_TRACE(table.name);
    asITypeInfo* type = Engine()->GetTypeInfoByName(table.name);
    ASSERT_NE(type, nullptr);
    std::istringstream values(table.values);
    std::string name, value;
    asUINT index = 0;
    while (values >> name >> value) {
      // Stops the table when the engine has fewer values than the text lists, before reading past
      // the end.
      ASSERT_LT(index, type->GetEnumValueCount()) << name << " missing";
      int registeredValue = 0;
      const char* registeredName = type->GetEnumValueByIndex(index++, &registeredValue);
      EXPECT_EQ(std::string(registeredName), name);
      // For example, rgb value "FF0000" is parsed as hex, ORed with alpha 0xFF000000 to give
      // 0xFFFF0000, and then taken as a signed 32-bit value. Non-rgb values are parsed with stoi
      // as decimal.
      const std::int32_t expected =
          table.rgb ? std::int32_t(0xFF000000u | std::uint32_t(std::stoul(value, nullptr, 16))) : std::stoi(value);
      EXPECT_EQ(std::int32_t(registeredValue), expected) << name;
    }
    // The final count check catches values the engine has beyond the listed ones.
    EXPECT_EQ(type->GetEnumValueCount(), index) << "more values than scripts know";
  }
}

// ---- a rejected step does not stop the later ones --------------------------------------------

TEST_F(GuiRegistrationOrder, ARejectedStepIsLoggedAndTheLaterStepsStillRun) {
  // Registering the whole GUI a second time: every step is rejected by the engine (the names
  // are taken), each one through the compiler log, the last step included.
  TKyrnScriptGUI::RegisterClasses(m_instance);
  // The quoted names of two types registered in different steps, together with an error marker,
  // show that the steps kept running after earlier ones were rejected.
  EXPECT_TRUE(LogText().contains("'Control'")) << LogText().toStdString();
  EXPECT_TRUE(LogText().contains("'VideoDisplay'")) << LogText().toStdString();
  EXPECT_TRUE(LogText().contains("ERR")) << LogText().toStdString();
}

// A button built directly has no item and the default style.
TEST(GuiHistoryMenuButton, ANewButtonStandsForNoItem) {
  TKyrnHistoryMenuButton button;
  // Item() is expected to be null for a new button.
  EXPECT_EQ(button.Item(), nullptr);
  EXPECT_EQ(button.Style(), TQ9ButtonStyle::bsDefault);
}

}  // namespace

// ---- what a control reads right after its factory ---------------------------------------------

namespace {

// One line the script prints, as expression=value.
struct Default {
  const char* expression;  // over the controls made by kMakeControls
  const char* value;       // as the script prints it
};

// Script statements that each make one control on MainContainer. They are inserted at the start of
// main, so every expression in kDefaults can refer to them.
constexpr const char* kMakeControls = R"(
    Memo memo(MainContainer); ListBox list(MainContainer); ComboBox combo(MainContainer);
    Label label(MainContainer); Image image(MainContainer); Panel panel(MainContainer);
    Button button(MainContainer); TreeView tree(MainContainer); TabControl tabs(MainContainer);
    Popup popup(MainContainer); Container box(MainContainer);
    CheckBox check(MainContainer); Edit edit(MainContainer);)";

// Memo reads a Count of 1 while ListBox and ComboBox read 0. Enumerations are read through int()
// and compared as numbers, and "is null" rows print "true" or "false".
const Default kDefaults[] = {
    {"memo.Count", "1"},                    {"memo.Text", ""},
    {"list.Count", "0"},                    {"list.ItemIndex", "-1"},
    {"combo.Count", "0"},                   {"combo.ItemIndex", "-1"},
    {"combo.GetItem(0)", ""},               {"combo.GetItemObject(0) is null", "true"},
    {"label.AutoSize", "false"},            {"int(image.WrapMode)", "1"},
    {"image.Bitmap.Width", "0"},            {"image.Bitmap.Height", "0"},
    {"panel.HitTest", "true"},              {"int(button.ImagePosition)", "0"},
    {"button.InternalPadding", "0"},        {"int(button.Style)", "0"},
    {"button.Bitmap.Width", "0"},           {"button.StaysPressed", "false"},
    {"int(tree.Style)", "0"},               {"tree.Sort", "false"},
    {"tree.Count", "0"},                    {"tree.Selected is null", "true"},
    {"tree.GetItem(0) is null", "true"},    {"tabs.TabCount", "0"},
    {"tabs.get_Tab(0) is null", "true"},    {"popup.Left", "0"},
    {"popup.Top", "0"},                     {"popup.Target is null", "true"},
    {"box.ChildCount", "0"},                {"box.OnClick is null", "true"},
    {"check.OnChange is null", "true"},     {"edit.Text", ""},
    {"MainContainer.Window is null", "true"},
};

// Adds nothing to GuiScriptTest; it only names the suite.
class GuiDefaults : public GuiScriptTest {};

TEST_F(GuiDefaults, EachControlStartsAsScriptsExpect) {
  // The S overloads turn bool, string, int and float into text, so each expression can be
  // concatenated whatever its type; bool prints as a word.
  std::string script = "string S(bool b) { return b ? 'true' : 'false'; }\n"
                       "string S(const string &in s) { return s; }\n"
                       "string S(int i) { return '' + i; }\n"
                       "string S(float f) { return '' + f; }\n"
                       "void main() {" + std::string(kMakeControls) + "\n";
  for (const Default& row : kDefaults) {
    // For example, the row memo.Count becomes "Script.Print('memo.Count=' + S(memo.Count));". An
    // expression holding a single quote would end the literal early.
    script += "  Script.Print('" + std::string(row.expression) + "=' + S(" + row.expression + "));\n";
  }
  script += "}\n";
  // A failed compile or run stops the test and shows the log.
  ASSERT_TRUE(Run(script)) << LogText().toStdString();
  QStringList expected;
  // Built in row order. The whole list is compared, so a missing or extra print also fails.
  for (const Default& row : kDefaults) expected << QString("%1=%2").arg(row.expression, row.value);
  // Printed() is compared to the expected lines in row order.
  EXPECT_EQ(Printed(), expected);
}

}  // namespace
