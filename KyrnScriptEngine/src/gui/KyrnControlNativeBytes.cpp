#include "gui/KyrnControlNativeBytes.h"

#include <QMetaObject>
#include <vector>

#include <VelmoraComponents/Q9ImageButton.h>
#include <kyrn_toolkit/Control.h>
#include <kyrn_toolkit/controls/Edit.h>
#include <kyrn_toolkit/controls/Image.h>
#include <kyrn_toolkit/controls/ItemView.h>
#include <kyrn_toolkit/controls/ListBox.h>
#include <kyrn_toolkit/controls/Memo.h>
#include <kyrn_toolkit/controls/Popup.h>
#include <kyrn_toolkit/controls/ScrollBox.h>
#include <kyrn_toolkit/controls/TreeView.h>
#include <kyrn_toolkit/controls/WaitingIndicator.h>

#include "KyrnScriptGUIControls.h"
#include "KyrnVideoDisplay.h"

namespace {

// What a control of one kind holds, made by a script and painted at a pixel ratio of 1 and 2,
// by the allocators' own counts (KyrnScriptMeasuredCharges_test: the control with its script
// object, its toolkit object and what its painting makes), with a few percent of room. Most
// kinds hold 3.7 to 3.9 KB; the rows hold the kinds that hold more (or, a popup, less: its
// background is a control of its own). A kind is charged the first row it is.
struct TControlKindBytes {
  const QMetaObject* Kind;
  size_t Bytes;
};

const TControlKindBytes kKinds[] = {
    {&kyrn::ui::Memo::staticMetaObject, 35 << 10},         // 33.1 KB: its field, document and scroll bars
    {&kyrn::ui::Edit::staticMetaObject, 13 << 10},         // 12.2 KB: its field
    {&kyrn::ui::ScrollBox::staticMetaObject, 7680},        // 7.2 KB: its scroll bars
    {&kyrn::ui::ItemView::staticMetaObject, 6400},         // list box 6.0 KB, tree view 6.1 KB
    {&kyrn::ui::ListBoxItem::staticMetaObject, 6144},      // a row 5.4 to 5.7 KB with a short text
    {&kyrn::ui::TreeViewItem::staticMetaObject, 6144},     // a node 5.8 KB with a short text
    {&TQ9ImageButton::staticMetaObject, 4608},             // 4.4 KB
    {&kyrn::ui::Image::staticMetaObject, 4608},            // 4.3 KB
    {&kyrn::ui::WaitingIndicator::staticMetaObject, 4608}, // 4.3 KB
    {&kyrn::ui::Popup::staticMetaObject, 1536},            // 5.3 KB with its background
    {&kyrn::ui::Control::staticMetaObject, 4096},          // 3.7 to 3.9 KB
};

// The video display's surface is no class of its own to Qt: 5.8 KB.
constexpr size_t kVideoSurfaceBytes = 6144;

}  // namespace

size_t KyrnControlKindBytes(const QMetaObject& kind) {
  for (const QMetaObject* base = &kind; base != nullptr; base = base->superClass()) {
    for (const TControlKindBytes& row : kKinds) {
      if (row.Kind == base) return row.Bytes;
    }
  }
  return KyrnControlKindBytes(kyrn::ui::Control::staticMetaObject);
}

size_t KyrnControlNativeBytes(const kyrn::ui::Control& control) {
  if (dynamic_cast<const TKyrnVideoSurface*>(&control) != nullptr) return kVideoSurfaceBytes;
  return KyrnControlKindBytes(*control.metaObject());
}

size_t KyrnControlPartsBytes(const kyrn::ui::Control& control) {
  size_t bytes = 0;
  std::vector<const kyrn::ui::Control*> pending{&control};
  while (!pending.empty()) {
    const kyrn::ui::Control* parent = pending.back();
    pending.pop_back();
    for (int i = 0; i < parent->controlCount(); ++i) {
      kyrn::ui::Control* child = parent->controlAt(i);
      if (TKyrnControl::FromUi(child) != nullptr) continue;  // a script control is charged itself
      bytes += KyrnControlNativeBytes(*child);
      pending.push_back(child);
    }
  }
  return bytes;
}
