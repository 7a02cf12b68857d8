#pragma once

// The rectangle to have a QStyle draw a control's frame in, so that the drawing costs what shows
// of the control whatever its size (some styles draw a whole frame into a pixmap of its size).

class QPainter;
class QRect;

namespace kyrn::ui {

// `full` (the control's rectangle, in the painter's coordinates) while the control is not much
// larger than what shows of it on the painter's device; else, along each side that passes what
// shows, what shows with a margin past which the style's edges stand unseen, and round `full`'s
// centre when that shows, so that the frame's edges and what the style centres stand where they
// would. `centreShows` tells whether the centre is kept: if not, what the style centres (an
// arrow) is out of view and must be left out.
QRect boundedStyleRect(const QPainter& painter, const QRect& full, bool& centreShows);
// The same for a frame with nothing centred in it.
QRect boundedStyleRect(const QPainter& painter, const QRect& full);

} // namespace kyrn::ui
