#include "KyrnControlNativeBytes.h"

#include <QMetaObject>
#include <iterator>

#include <kyrn_toolkit/Control.h>
#include <kyrn_toolkit/controls/Edit.h>
#include <kyrn_toolkit/controls/ListBox.h>
#include <kyrn_toolkit/controls/Memo.h>
#include <kyrn_toolkit/controls/ScrollBox.h>
#include <kyrn_toolkit/controls/TreeView.h>

namespace {

struct TControlKindBytes {
  const QMetaObject* Kind;
  size_t Bytes;
};

}  // namespace

size_t KyrnControlNativeBytes(const kyrn::ui::Control& control) {
  // The heap per control of each kind, made and painted (KyrnControlMemory_bench: a memo
  // 29 KB, an edit 8.4 KB, a list box, tree view or scroll box 3 to 4 KB, every other kind 1.2 to
  // 1.9 KB), with room for what the process's resident size adds to it (a memo painted raised it
  // by some 45 KB, an edit by 12 KB). A kind not listed is charged as its nearest listed base.
  static const TControlKindBytes kKinds[] = {
      {&kyrn::ui::Memo::staticMetaObject, 48 << 10},     {&kyrn::ui::Edit::staticMetaObject, 16 << 10},
      {&kyrn::ui::ListBox::staticMetaObject, 8 << 10},   {&kyrn::ui::TreeView::staticMetaObject, 8 << 10},
      {&kyrn::ui::ScrollBox::staticMetaObject, 8 << 10}, {&kyrn::ui::Control::staticMetaObject, 2 << 10},
  };
  for (const QMetaObject* kind = control.metaObject(); kind != nullptr; kind = kind->superClass()) {
    for (const TControlKindBytes& row : kKinds) {
      if (row.Kind == kind) return row.Bytes;
    }
  }
  return kKinds[std::size(kKinds) - 1].Bytes;
}
