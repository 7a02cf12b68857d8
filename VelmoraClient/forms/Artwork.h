#pragma once
// The client's own pictures, drawn at run time: the logo of the screens and their background.

#include <QIcon>
#include <QImage>

namespace velmora {

// The Velmora logo (a ringed "V" over the name) on a transparent ground.
QImage DrawLogo(int width, int height);
// The program's icon (the logo's emblem without the name), in the sizes title bars, task bars
// and window switchers ask for.
QIcon ProgramIcon();
// The logo of the wait screen, `width` x `height` in all: the logo with its dark glow and the
// screen's soft drop shadow drawn in, so that nothing about it is worked out again when the
// busy indicator beside it turns.
QImage DrawShadowedLogo(int width, int height);
// The screens' background: a light blue-grey gradient.
QImage DrawBackground(int width, int height);

// The picture of a list entry without a thumbnail, and of one whose thumbnail is missing or
// does not decode: `size` x `size`.
QImage DrawNoPicture(int size);
QImage DrawMissingPicture(int size);
// The picture of a thumbnail on its way: a dashed frame with three dots, `size` x `size`.
QImage DrawLoadingPicture(int size);

}  // namespace velmora
