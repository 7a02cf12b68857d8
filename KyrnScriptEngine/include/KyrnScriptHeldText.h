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

// What a kept copy of a text of `length` UTF-16 units holds, at `perCharacter` bytes a
// character: its characters and the block they stand in; nothing for an empty one.
inline constexpr size_t kKyrnTextBlockBytes = 32;
inline constexpr size_t kKyrnPlainTextBytesPerCharacter = sizeof(char16_t);
// A text that a Qt text field keeps (an edit's, a memo's) is laid out whole beside its
// characters: some 40 bytes a character in all.
inline constexpr size_t kKyrnFieldTextBytesPerCharacter = 48;
// A text that a control draws itself (a label's, a button's caption) keeps its layout from one
// painting to the next: its glyphs, their advances and offsets, the characters' attributes and
// a copy of the characters, some 40 bytes a character beside them (KyrnControlMemory_bench).
inline constexpr size_t kKyrnLaidOutTextBytesPerCharacter = 48;
inline size_t KyrnTextBytes(qsizetype length, size_t perCharacter = kKyrnPlainTextBytesPerCharacter) {
  return length <= 0 ? 0 : size_t(length) * perCharacter + kKyrnTextBlockBytes;
}

// Names of the things natives keep for scripts where no member of theirs keeps them (the
// toolkit's control does): TKyrnObject::ScriptCharge(&kKyrnHeldText).
inline constexpr char kKyrnHeldText = 0;     // the text a control shows
inline constexpr char kKyrnHeldName = 0;     // a control's name
inline constexpr char kKyrnHeldCaption = 0;  // a window's caption
inline constexpr char kKyrnHeldItems = 0;    // the entries of a list, a combo box, a drawing

// Has the text slot of `charge` keep at most `limit` characters of `text`, at `perCharacter`
// bytes each: `kept()` reads the copy it holds (a QString), `keep(text)` writes it.
template <class Kept, class Keep>
void KyrnKeepTextIn(TKyrnScriptMemoryCharge& charge, const QString& text, qsizetype limit, Kept&& kept, Keep&& keep,
                    size_t perCharacter = kKyrnPlainTextBytesPerCharacter) {
  charge.Replace(
      KyrnTextBytes(std::min(text.size(), limit), perCharacter), [&] { keep(text); },
      [&] { return KyrnTextBytes(kept().size(), perCharacter); });
}
