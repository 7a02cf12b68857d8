// The script types ListBoxItem and ListBox.
#include "gui/KyrnScriptGUIList.h"

#include <QString>

#include "KyrnScriptGUI.h"
#include "KyrnScriptGUICommon.h"
#include "gui/KyrnScriptQtText.h"

namespace {


void RegisterListBoxItemMembers(TKyrnScriptBuildHelper& h, const std::string& type) {
  h.RegisterProperty(type, "Selected", "bool", KyrnObjLast<&TKyrnListBoxItem::ScriptGetSelected>(),
                     KyrnObjLast<&TKyrnListBoxItem::ScriptSetSelected>());
}

void RegisterListBoxMembers(TKyrnScriptBuildHelper& h, const std::string& type) {
  h.RegisterReadOnlyProperty(type, "Count", "int", KyrnObjLast<&TKyrnListBox::ScriptGetCount>());
  h.RegisterMethod(type, "string GetItemText(int index)", KyrnObjLast<&TKyrnListBox::ScriptGetItemText>());
  h.RegisterMethod(type, "ListBoxItem@ GetItem(int index)", KyrnObjLast<&TKyrnListBox::ScriptGetItem>());
  h.RegisterProperty(type, "ItemIndex", "int", KyrnObjLast<&TKyrnListBox::ScriptGetItemIndex>(),
                     KyrnObjLast<&TKyrnListBox::ScriptSetItemIndex>());
  h.RegisterProperty(type, "ItemHeight", "float", KyrnObjLast<&TKyrnListBox::ScriptGetItemHeight>(),
                     KyrnObjLast<&TKyrnListBox::ScriptSetItemHeight>());
  h.RegisterProperty(type, "Multiselect", "bool", KyrnObjLast<&TKyrnListBox::ScriptGetMultiselect>(),
                     KyrnObjLast<&TKyrnListBox::ScriptSetMultiselect>());
  h.RegisterMethod(type, "ListBoxItem@ AddItem(string value)", KyrnObjLast<&TKyrnListBox::ScriptAddItem>());
  h.RegisterMethod(type, "int IndexOf(string value)", KyrnObjLast<&TKyrnListBox::ScriptIndexOf>());
  h.RegisterMethod(type, "void DeleteItem(int index)", KyrnObjLast<&TKyrnListBox::ScriptDeleteItem>());
  h.RegisterMethod(type, "void Clear()", KyrnObjLast<&TKyrnListBox::ScriptClear>());
}

}  // namespace

// Selected maps straight onto the toolkit row's selection flag.
bool TKyrnListBoxItem::ScriptGetSelected(TKyrnListBoxItem* self) { return self->isSelected(); }
void TKyrnListBoxItem::ScriptSetSelected(bool selected, TKyrnListBoxItem* self) { self->setIsSelected(selected); }

// The dynamic_cast gives null when the row at index is not a TKyrnListBoxItem, and GetItem hands
// that null handle to the script.
TKyrnListBoxItem* TKyrnListBox::ScriptRow(int index) const { return dynamic_cast<TKyrnListBoxItem*>(itemAt(index)); }

int TKyrnListBox::ScriptGetCount(TKyrnListBox* self) { return self->count(); }

// The toolkit text is converted with ToScriptString.
std::string TKyrnListBox::ScriptGetItemText(int index, TKyrnListBox* self) {
  return ToScriptString(self->itemText(index));  // out of range: the toolkit's index error
}

TKyrnListBoxItem* TKyrnListBox::ScriptGetItem(int index, TKyrnListBox* self) { return self->ScriptRow(index); }
int TKyrnListBox::ScriptGetItemIndex(TKyrnListBox* self) { return self->itemIndex(); }
void TKyrnListBox::ScriptSetItemIndex(int index, TKyrnListBox* self) { self->setItemIndex(index); }
float TKyrnListBox::ScriptGetItemHeight(TKyrnListBox* self) { return self->itemHeight(); }
void TKyrnListBox::ScriptSetItemHeight(float height, TKyrnListBox* self) { self->setItemHeight(height); }
bool TKyrnListBox::ScriptGetMultiselect(TKyrnListBox* self) { return self->multiSelect(); }
void TKyrnListBox::ScriptSetMultiselect(bool on, TKyrnListBox* self) { self->setMultiSelect(on); }

// The returned handle is the new row itself, already carrying the converted text, so the script
// can set Selected on it at once.
TKyrnListBoxItem* TKyrnListBox::ScriptAddItem(const std::string& value, TKyrnListBox* self) {
  // Owner and parent: appended as the last row.
  return KyrnControlWithText(new TKyrnListBoxItem(self), FromScriptString(value));
}

// The script string is converted to Qt text before the toolkit lookup, so the not-found result is
// whatever the toolkit's indexOf returns.
int TKyrnListBox::ScriptIndexOf(const std::string& value, TKyrnListBox* self) {
  return self->indexOf(FromScriptString(value));
}

// Deleting and clearing go straight to the toolkit. Handles the script obtained from GetItem or
// AddItem are not tracked here.
void TKyrnListBox::ScriptDeleteItem(int index, TKyrnListBox* self) { self->deleteItem(index); }
void TKyrnListBox::ScriptClear(TKyrnListBox* self) { self->clear(); }

// ListBoxItem is registered first, because the declarations of ListBox's GetItem and AddItem name
// ListBoxItem@.
void TKyrnListBox::Register(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& h = KyrnBuildHelper(instance);
  // Rows are made only by AddItem: no factory.
  KyrnRegisterControlType<TKyrnListBoxItem>(h, "ListBoxItem",
                                            {.Factory = false, .OwnMembers = &RegisterListBoxItemMembers});
  // ListBox registers with Change set, and its own members come from RegisterListBoxMembers.
  KyrnRegisterControlType<TKyrnListBox>(h, "ListBox", {.Change = true, .OwnMembers = &RegisterListBoxMembers});
}

KYRN_GUI_REGISTRATION(kyrnGuiListBox, 10, TKyrnListBox::Register)
