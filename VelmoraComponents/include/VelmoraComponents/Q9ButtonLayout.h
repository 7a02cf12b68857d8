#pragma once

// Where an image button puts its picture and its caption, and how wide it needs to be.
// Pure geometry, shared by the button's painting and its minimal width.

#include "VelmoraComponents/Export.h"

#include <QtCore/QRectF>
#include <QtCore/QSizeF>

// Where the bitmap sits relative to the caption. The numbers are what scripts pass.
enum class TQ9ButtonImagePosition : int {
    ipLeft = 0,
    ipTop = 1,
    ipRight = 2,
    ipBottom = 3,
    ipCenterNoText = 4, // the bitmap fills the button, no caption
};

// The button's look: a normal push button or a flat speed button.
enum class TQ9ButtonStyle : int {
    bsDefault = 0,
    bsSpeed = 1,
};

// The two parts of a laid-out button, in the button's own coordinates.
struct TQ9ButtonParts {
    QRectF image;             // the area the bitmap is fitted into
    QRectF text;              // the area the caption is aligned in
    bool imageVisible = false;
    bool textVisible = true;
};

// Lays the parts out inside `area` (the button's bounds less its own padding) with the
// inner padding P between the edges, the bitmap and the caption:
//   ipLeft   row    P, bitmap, P, caption, P   (the bitmap as wide as it is, full height)
//   ipRight  row    P, caption, P, bitmap, P
//   ipTop    column P, bitmap, P, caption, P   (the bitmap as high as it is, full width)
//   ipBottom column P, caption, P, bitmap, P
//   ipCenterNoText: the bitmap fills the area inside P, the caption is hidden.
// An empty bitmap (width or height below 1) hides the image part; the caption then keeps
// P on all four sides. Sizes never go below zero.
VELMORA_COMPONENTS_API TQ9ButtonParts q9LayoutButtonParts(const QRectF& area, const QSizeF& bitmapSize,
                                                          TQ9ButtonImagePosition position, float padding);

// The width a button needs for a bitmap `bitmapWidth` wide (0: no bitmap), a caption
// `textWidth` wide (0: no caption) and inner padding P:
//   ipLeft, ipRight: W + T + 3P with both a bitmap and a caption, else W + T + 2P;
//   ipTop, ipBottom: 2P + max(W, T);
//   ipCenterNoText and anything else: 2P + W.
VELMORA_COMPONENTS_API float q9MinimalButtonWidth(TQ9ButtonImagePosition position, float bitmapWidth,
                                                  float textWidth, float padding);

// Fits a picture of `pictureSize` into `area` keeping its aspect ratio (scaled up or
// down), centred. An empty picture or area gives an empty rectangle.
VELMORA_COMPONENTS_API QRectF q9FitPicture(const QSizeF& pictureSize, const QRectF& area);
