#pragma once
// What a script control holds natively beside its script object, by its kind: the toolkit
// control, and what its painting makes (a Qt widget and its document, scroll bars, style
// caches). Charged to the script's memory budget as the control is made (TKyrnControl::BindUi),
// so that the controls a script may hold stay within its budget whatever their kind: the
// widgets are made only when painted and given back once their control no longer shows, but a
// painting runs outside script calls, where a charge could not be refused, so the charge stays
// for the control's life. The figures are what each kind was measured to hold, made by a script
// and painted at a pixel ratio of 1 and 2 (KyrnScriptMeasuredCharges_test, which fails when a
// kind holds more than it is charged).

#include <cstddef>

class QMetaObject;

namespace kyrn::ui {
class Control;
}

size_t KyrnControlNativeBytes(const kyrn::ui::Control& control);
// What a control of the toolkit class `kind` is charged (a class not listed as its nearest
// listed base).
size_t KyrnControlKindBytes(const QMetaObject& kind);
// What the toolkit controls inside `control` that are no script controls hold, each as its
// kind: the parts of a compound control, which it is charged besides its own kind.
size_t KyrnControlPartsBytes(const kyrn::ui::Control& control);
