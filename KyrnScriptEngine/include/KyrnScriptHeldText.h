#pragma once
// The copies natives keep of the texts a script hands them (a control's text and name, a combo
// box's items, a window's caption, a menu item's text ...): each is charged, as it is made, to
// the memory budget of the script call that hands the text over, on the native object that
// keeps it (TKyrnObject::HoldForScript), and given back when the copy shrinks or goes. A text
// past the budget raises a script exception in that call and leaves the native as it was.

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

// Has `holder` keep what a script hands it where it kept `before` bytes of it: `keep()` makes
// the copy, of at most `atMost` bytes, and `kept()` tells how many it holds then. The larger of
// the two is charged before `keep` runs, what is kept once it has run.
template <class Keep, class Kept>
void KyrnChangeHeld(TKyrnObject& holder, size_t before, size_t atMost, Keep&& keep, Kept&& kept) {
  atMost = std::max(before, atMost);
  holder.HoldForScript(before, atMost);
  try {
    keep();
  } catch (...) {
    holder.HoldForScript(atMost, before);
    throw;
  }
  holder.HoldForScript(atMost, kept());
}

// The same for a text slot of `holder` that keeps at most `limit` characters, at
// `perCharacter` bytes each: `kept()` reads the copy it holds (a QString), `keep(text)` writes
// it.
template <class Kept, class Keep>
void KyrnKeepTextIn(TKyrnObject& holder, const QString& text, qsizetype limit, Kept&& kept, Keep&& keep,
                    size_t perCharacter = kKyrnPlainTextBytesPerCharacter) {
  KyrnChangeHeld(
      holder, KyrnTextBytes(kept().size(), perCharacter), KyrnTextBytes(std::min(text.size(), limit), perCharacter),
      [&] { keep(text); }, [&] { return KyrnTextBytes(kept().size(), perCharacter); });
}
