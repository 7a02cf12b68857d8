#pragma once
// The kinds of object a script makes, read from the script engine's own registration, and how
// a script makes one of each: the measured charges and the filled budget's resident size go
// through every kind the package registers, so that a kind added later is in both at once.
// Every type a script makes with a factory that takes nothing or a parent control needs no row
// here; the kinds made some other way have a row in kMadeOtherwise, and the types a script does
// not make itself are named in kNotMadeByScripts.
//
// A maker's statements run in a script whose global `Host` is a shown container of 1200 x 760
// and where `i` counts the objects made.

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "core/KyrnScript.h"

// How a case makes one object `c` of its kind: `globals` and `setup` (in main()) prepare, `make`
// is the statement that makes it (the i-th); a placed control is put into its cell of the grid.
struct TMaker {
  std::string kind;  // the script type of `c`
  std::string name;  // of the case
  std::string globals;
  std::string setup;
  std::string make;
  int count;
  bool placed;
  std::string bare = {};  // for a text: `make` without the text
};

// The kinds a script makes otherwise than with a factory of nothing or a parent control.
inline const TMaker kMadeOtherwise[] = {
    {"TreeViewItem", "TreeViewItem", "TreeView@ Tree;", "@Tree = TreeView(Host); Tree.SetPositionSize(0, 0, 1200, 760);",
     "TreeViewItem@ c = TreeViewItem(Tree); c.Text = 'node';", 300, false},
    // One history menu a control.
    {"HistoryMenu", "HistoryMenu", "", "",
     "Container@ box = Container(Host); box.SetPositionSize((i % 50) * 24, ((i / 50) % 31) * 24, 20, 20);\n"
     "    HistoryMenu@ c = HistoryMenu(box);",
     300, false},
    {"ListBoxItem", "ListBoxItem", "ListBox@ Rows;", "@Rows = ListBox(Host); Rows.SetPositionSize(0, 0, 1200, 760);",
     "ListBoxItem@ c = Rows.AddItem('row');", 300, false},
    {"TabItem", "TabItem", "TabControl@ Tabs;", "@Tabs = TabControl(Host); Tabs.SetPositionSize(0, 0, 1200, 760);",
     "TabItem@ c = Tabs.AppendTab('tab');", 300, false},
    {"HistoryMenuItem", "HistoryMenuItem", "HistoryMenu@ Menu;", "@Menu = HistoryMenu(Host);",
     "HistoryMenuItem@ c = Menu.AppendItem(); c.Text = 'item';", 1000, false},
    {"HistoryMenuListItem", "HistoryMenuListItem", "HistoryMenu@ Menu;", "@Menu = HistoryMenu(Host);",
     "HistoryMenuListItem@ c = Menu.AppendListItem();", 1000, false},
    {"HistoryMenuContentItem", "HistoryMenuContentItem", "HistoryMenu@ Menu;", "@Menu = HistoryMenu(Host);",
     "HistoryMenuContentItem@ c = Menu.AppendContentItem();", 1000, false},
    {"GraphicObject", "GraphicObject", "GraphicComposer@ Drawing;", "@Drawing = GraphicComposer();",
     "GraphicObject@ c = Drawing.CreatePolyline();", 1000, false},
    {"Bitmap", "Bitmap", "", "", "Bitmap@ c = Bitmap(16, 16);", 1000, false},
    {"ScriptObject", "ScriptObject", "class Thing : Interface {}", "", "ScriptObject@ c = ScriptObject(Thing());", 1000,
     false},
    {"any", "any", "", "", "any@ c = any(); c.store(i);", 2000, false},
    // Windows are few (kKyrnMaxScriptWindows); each shows, with its pixel buffer.
    {"Window", "Window", "", "",
     "Window@ c = MainContainer.CreateChildWindow(); c.SetSize(200, 150); c.Show();", 16, false},
};

// The types a script does not make itself, and why.
inline const char* const kNotMadeByScripts[] = {
    "Object", "Control", "TextControl",  // bases
    "WindowContainer",                   // a window's content, made with its window
    "ShiftSet", "KeyInfo",               // what an input event hands its handler
    "DataBlob",                          // a File's or a composer's saving makes it, charged its bytes
    "ScriptStrings",                     // the package's strings, one per host
    "ScriptInstance",                    // the host itself (Script)
    "Interface",                         // a script class's interface
};

// Every kind the package registers: those its registration says a script makes with a factory
// of nothing or of a parent control, then kMadeOtherwise; a type that is in neither nor in
// kNotMadeByScripts is reported in `unknown`.
inline std::vector<TMaker> RegisteredKinds(std::vector<std::string>& unknown) {
  using namespace AngelScript;
  std::vector<TMaker> kinds;
  TKyrnScriptInstance* instance = TKyrnScriptInstance::Create();
  asIScriptEngine* engine = static_cast<TKyrnScript*>(instance)->Engine();
  asITypeInfo* control = engine->GetTypeInfoByName("Control");
  for (asUINT t = 0; t < engine->GetObjectTypeCount(); ++t) {
    asITypeInfo* type = engine->GetObjectTypeByIndex(t);
    const std::string name = type->GetName();
    if (std::find(std::begin(kNotMadeByScripts), std::end(kNotMadeByScripts), name) != std::end(kNotMadeByScripts) ||
        (type->GetFlags() & asOBJ_TEMPLATE) != 0) {
      continue;
    }
    const auto other = std::find_if(std::begin(kMadeOtherwise), std::end(kMadeOtherwise),
                                    [&](const TMaker& m) { return m.kind == name; });
    if (other != std::end(kMadeOtherwise)) {
      kinds.push_back(*other);
      continue;
    }
    bool fromNothing = false;
    bool fromParent = false;
    for (asUINT f = 0; f < type->GetFactoryCount(); ++f) {
      asIScriptFunction* factory = type->GetFactoryByIndex(f);
      int typeId = 0;
      if (factory->GetParamCount() == 0) fromNothing = true;
      if (factory->GetParamCount() == 1 && factory->GetParam(0, &typeId) >= 0 && control != nullptr &&
          typeId == control->GetTypeId()) {
        fromParent = true;
      }
    }
    if (fromParent) {
      kinds.push_back({name, name, "", "", name + "@ c = " + name + "(Host);", 300,
                       type->GetMethodByName("SetPositionSize") != nullptr});
    } else if (fromNothing) {
      kinds.push_back({name, name, "", "", name + "@ c = " + name + "();", 2000, false});
    } else if (type->GetFlags() & asOBJ_REF) {
      unknown.push_back(name);
    }
  }
  TKyrnScriptInstance::Destroy(instance);
  return kinds;
}
