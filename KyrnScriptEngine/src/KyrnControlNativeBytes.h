#pragma once
// What a script control holds natively beside its script object, by its kind: the toolkit
// control, and what its painting makes (a Qt widget and its document, scroll bars, style
// caches). Charged to the script's memory budget as the control is made (TKyrnControl::BindUi),
// so that the controls a script may hold stay within its budget whatever their kind: the
// widgets are made only when painted and given back once their control no longer shows, but a
// painting runs outside script calls, where a charge could not be refused, so the charge stays
// for the control's life. KyrnControlMemory_bench measures each kind against what it is charged.

#include <cstddef>

namespace kyrn::ui {
class Control;
}

size_t KyrnControlNativeBytes(const kyrn::ui::Control& control);
