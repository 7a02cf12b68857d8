#pragma once
// What writing a Bitmap@ property of a control does: the control's own bitmap takes the
// pixels of the script's bitmap (a handle to a destroyed bitmap is a script exception), or
// becomes empty for null.

#include "KyrnBitmap.h"
#include "KyrnScriptNative.h"

inline void KyrnCopyScriptBitmap(TKyrnBitmap& target, TKyrnBitmap* source) {
  if (source == nullptr) {
    target.SetSize(0, 0);
    return;
  }
  kyrn_script_detail::CheckObject(source);
  target.Assign(*source);
}
