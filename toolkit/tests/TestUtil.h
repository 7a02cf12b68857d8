/*
 * Shared test helpers: gtest printers for Qt points and rectangles, a control's bounds as one
 * rectangle, an event pump that also runs deferred deletions, and rough colour checks on single
 * pixels.
 */
#pragma once

#include "kyrn_toolkit/Toolkit.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QRectF& r, std::ostream* os)
{
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

inline void PrintTo(const QPointF& p, std::ostream* os)
{
    *os << "(" << p.x() << ", " << p.y() << ")";
}

namespace kyrn::ui {

inline QRectF boundsOf(const Control& c)
{
    return QRectF(c.left(), c.top(), c.width(), c.height());
}

// Lets posted layout passes and deferred deletions run.
inline void processEvents()
{
    QCoreApplication::processEvents();
    // processEvents does not handle DeferredDelete events, so objects passed to deleteLater are
    // deleted only by this call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline bool isRed(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }
inline bool isWhite(QRgb p) { return qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240; }

} // namespace kyrn::ui
