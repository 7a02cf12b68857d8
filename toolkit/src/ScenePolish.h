#pragma once

// Qt polishes the items that arrive in a scene from the event loop's next turn, and until then
// looks each item that leaves the scene up in its list of items to polish, from the start: new
// controls taken out before that turn (a script that makes and deletes many in one call) cost
// the square of their number. Every control leaves its scene after polishPendingItems(), which
// has the scene polish what it holds first, as that turn would, so that each removal finds
// nothing to look up.
//
// Qt offers no public call for that turn's work: the scene's private slot does it, found by its
// name. A Qt that renames it leaves the removals quadratic and nothing else wrong, so the first
// view made says so on the log (checkScenePolish), and the toolkit's tests fail.

#include <QtCore/QMetaMethod>

class QGraphicsScene;

namespace kyrn::ui {

// Polishes the items waiting for it in `scene` now.
void polishPendingItems(QGraphicsScene& scene);

// Whether this Qt has the slot; the first call that finds it missing logs a critical line.
bool checkScenePolish();

// The polish slot `signature` ("name()") of `type`, found by its name; when this Qt has none,
// an invalid method, and a critical line on the log that says which and what it costs.
QMetaMethod findPolishSlot(const QMetaObject& type, const char* signature);

} // namespace kyrn::ui
