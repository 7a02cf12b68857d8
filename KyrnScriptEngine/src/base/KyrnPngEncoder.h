#pragma once
// A bitmap's pixels as a PNG file (8-bit RGBA, each row filtered with Sub, one zlib stream at
// the fastest level) written a band of rows at a time, so that a caller on a clock can stop
// it between two bands: the largest bitmap a script may hold (8192 x 8192) takes seconds to
// encode, longer than one statement may run.

#include <QByteArray>
#include <QImage>
#include <functional>

#include "KyrnScriptExport.h"

// The PNG of `image` (any format; converted a band at a time), or null when `stop` answered
// true between two bands. Throws std::bad_alloc when zlib cannot start.
KYRN_SCRIPT_EXPORT QByteArray KyrnEncodePng(const QImage& image, const std::function<bool()>& stop);
