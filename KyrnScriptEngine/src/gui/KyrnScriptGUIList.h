#pragma once
// The script types ListBox and ListBoxItem: the toolkit list box and its text rows with the
// script control parts (events, effect, and for the list box the change hook, raised when the
// selection changes).

#include <string>

#include <kyrn_toolkit/controls/ListBox.h>

#include "KyrnScriptGUIControls.h"

class TKyrnScriptInstance;

class TKyrnListBoxItem : public TKyrnControlOf<TKyrnTextControl, kyrn::ui::ListBoxItem> {
 public:
  // A row whose owner and parent is the list box: it is appended as the last row.
  using TKyrnControlOf::TKyrnControlOf;
  std::string ScriptClassName() const override { return "ListBoxItem"; }

  static bool ScriptGetSelected(TKyrnListBoxItem* self);
  static void ScriptSetSelected(bool selected, TKyrnListBoxItem* self);
};

class TKyrnListBox : public TKyrnControlOf<TKyrnControl, kyrn::ui::ListBox, kyrnWithChange> {
 public:
  using TKyrnControlOf::TKyrnControlOf;
  std::string ScriptClassName() const override { return "ListBox"; }

  // Registers ListBoxItem, then ListBox.
  static void Register(TKyrnScriptInstance& instance);

  // The script row at index; null outside the rows.
  TKyrnListBoxItem* ScriptRow(int index) const;

  static int ScriptGetCount(TKyrnListBox* self);
  static std::string ScriptGetItemText(int index, TKyrnListBox* self);
  static TKyrnListBoxItem* ScriptGetItem(int index, TKyrnListBox* self);
  static int ScriptGetItemIndex(TKyrnListBox* self);
  static void ScriptSetItemIndex(int index, TKyrnListBox* self);
  static float ScriptGetItemHeight(TKyrnListBox* self);
  static void ScriptSetItemHeight(float height, TKyrnListBox* self);
  static bool ScriptGetMultiselect(TKyrnListBox* self);
  static void ScriptSetMultiselect(bool on, TKyrnListBox* self);
  static TKyrnListBoxItem* ScriptAddItem(const std::string& value, TKyrnListBox* self);
  static int ScriptIndexOf(const std::string& value, TKyrnListBox* self);
  static void ScriptDeleteItem(int index, TKyrnListBox* self);
  static void ScriptClear(TKyrnListBox* self);
};
