#include "ScenePolish.h"

#include "ToolkitLog.h"

#include <QtCore/QMetaMethod>
#include <QtWidgets/QGraphicsScene>

namespace kyrn::ui {

namespace {

const QMetaMethod& scenePolishSlot()
{
    static const QMetaMethod slot = [] {
        const int index = QGraphicsScene::staticMetaObject.indexOfSlot("_q_polishItems()");
        if (index < 0) {
            qCCritical(lcKyrnToolkit,
                       "This Qt's QGraphicsScene has no slot _q_polishItems(): controls made and taken out "
                       "of a window within one turn of the event loop cost the square of their number");
            return QMetaMethod();
        }
        return QGraphicsScene::staticMetaObject.method(index);
    }();
    return slot;
}

} // namespace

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
