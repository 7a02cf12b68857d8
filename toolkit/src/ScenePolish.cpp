/*
 * Finds Qt's private scene slot that does the next turn's polishing, by its name, and calls it
 * directly so that a scene's waiting items are polished at once. The lookup runs once per process,
 * so a missing slot is logged once and polishing then does nothing.
 */
#include "ScenePolish.h"

#include "ToolkitLog.h"

#include <QtCore/QMetaMethod>
#include <QtWidgets/QGraphicsScene>

namespace kyrn::ui {

namespace {

const QMetaMethod& scenePolishSlot()
{
    // A function-local static: the first caller does the lookup, and the critical line is logged
    // at most once.
    static const QMetaMethod slot = findPolishSlot(QGraphicsScene::staticMetaObject, "_q_polishItems()");
    return slot;
}

} // namespace

QMetaMethod findPolishSlot(const QMetaObject& type, const char* signature)
{
    const int index = type.indexOfSlot(signature);
    if (index < 0) {
        qCCritical(lcKyrnToolkit,
                   "This Qt's %s has no slot %s: controls made and taken out of a window within one turn of "
                   "the event loop cost the square of their number",
                   type.className(), signature);
        return QMetaMethod();
    }
    return type.method(index);
}

void polishPendingItems(QGraphicsScene& scene)
{
    const QMetaMethod& slot = scenePolishSlot();
    if (slot.isValid())
        slot.invoke(&scene, Qt::DirectConnection);
}

bool checkScenePolish()
{
    return scenePolishSlot().isValid();
}

} // namespace kyrn::ui
