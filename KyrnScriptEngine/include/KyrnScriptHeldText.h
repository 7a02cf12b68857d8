#pragma once
// The copies natives keep of the texts a script hands them (a control's text and name, a combo
// box's items, a window's caption, a menu item's text ...): each is charged, as it is made, to
// the memory budget of the script call that hands the text over, on the charge of the native
// object that keeps it (TKyrnObject::ScriptCharge), and given back when the copy shrinks or
// goes. A text past the budget raises a script exception in that call and leaves the native as
// it was.

#include <QtCore/QString>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "KyrnScriptCommon.h"

// What a kept copy of a text holds: so many bytes a character, and a block for the whole text
// (nothing for an empty one).
struct TKyrnTextCost {
  size_t PerCharacter;
  size_t Block;
};
// A copy of the characters.
inline constexpr TKyrnTextCost kKyrnPlainText{sizeof(char16_t), 32};
// A text that a Qt text field keeps (an edit's) is laid out whole beside its characters: some 40
// bytes a character in all.
inline constexpr TKyrnTextCost kKyrnFieldText{48, 32};
// A text that a control draws itself (a label's, a button's caption) keeps its layout from one
// painting to the next: its glyphs, their advances and offsets, the characters' attributes and
// a copy of the characters, some 40 bytes a character, and the layout's own objects, some 1.1 KB
// a text (KyrnScriptMeasuredCharges_test).
inline constexpr TKyrnTextCost kKyrnLaidOutText{48, 1280};
inline size_t KyrnTextBytes(qsizetype length, TKyrnTextCost cost = kKyrnPlainText) {
  return length <= 0 ? 0 : size_t(length) * cost.PerCharacter + cost.Block;
}
// A memo's text once its document is built: a block of the document for each line, some 600
// bytes with its layout, besides some 6 bytes a character (a text of one-letter lines holds
// about 300 bytes a character, one of long lines 10).
inline constexpr size_t kKyrnMemoTextBytesPerCharacter = 8;
inline constexpr size_t kKyrnMemoTextBytesPerLine = 640;
inline size_t KyrnMemoTextBytes(qsizetype length, qsizetype lines) {
  return length <= 0 ? 0
                     : size_t(length) * kKyrnMemoTextBytesPerCharacter + size_t(lines) * kKyrnMemoTextBytesPerLine +
                           kKyrnPlainText.Block;
}

// Names of the things natives keep for scripts where no member of theirs keeps them (the
// toolkit's control does): TKyrnObject::ScriptCharge(&kKyrnHeldText).
inline constexpr char kKyrnHeldText = 0;     // the text a control shows
inline constexpr char kKyrnHeldName = 0;     // a control's name
inline constexpr char kKyrnHeldCaption = 0;  // a window's caption
inline constexpr char kKyrnHeldItems = 0;    // the entries of a list, a combo box, a drawing

// Has the text slot of `charge` keep at most `limit` characters of `text`, each copy charged at
// `cost`: `kept()` reads the copy it holds (a QString), `keep(text)` writes it.
template <class Kept, class Keep>
void KyrnKeepTextIn(TKyrnScriptMemoryCharge& charge, const QString& text, qsizetype limit, Kept&& kept, Keep&& keep,
                    TKyrnTextCost cost = kKyrnPlainText) {
  charge.Replace(
      KyrnTextBytes(std::min(text.size(), limit), cost), [&] { keep(text); },
      [&] { return KyrnTextBytes(kept().size(), cost); });
}
