/*
 * Paints the client's pictures with QPainter on transparent ARGB images, so nothing is loaded from
 * files. One emblem routine draws the disc and the "V" into a given square. The logo puts the
 * emblem above the name, the icon paints it at several sizes, and the shadowed logo draws the logo
 * inset on a larger canvas before two drop-shadow passes through ApplyGraphicsEffect. The list
 * placeholders share one framed landscape, with a cross added for a missing picture, and the
 * loading picture draws its own dashed frame with fading dots.
 */
#include "Artwork.h"

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>

#include "forms/StillEffect.h"

namespace velmora {

namespace {

QImage TransparentImage(int width, int height) {
  // Each side is raised to at least 1, so a zero or negative request still gives a valid image.
  // The fill is needed because a new QImage's pixels are not initialized.
  QImage image(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// The emblem, a ringed "V" on a blue disc, filling `square`.
void DrawEmblem(QPainter& painter, const QRectF& square) {
  // Every measure is a fraction of the square's width, so the emblem scales with it. The ring is
  // inset by 4% on each side, so half of the 5% pen, which lies outside the ellipse's edge, still
  // falls inside the square.
  const qreal size = square.width();
  QRadialGradient disc(square.center(), size / 2);
  disc.setColorAt(0, QColor(0x3A, 0x9B, 0xE8));
  disc.setColorAt(1, QColor(0x12, 0x3E, 0x82));
  painter.setPen(QPen(QColor(0xE8, 0xF1, 0xFB), size * 0.05));
  painter.setBrush(disc);
  painter.drawEllipse(square.adjusted(size * 0.04, size * 0.04, -size * 0.04, -size * 0.04));

  QPainterPath letter;
  const qreal left = square.left() + size * 0.27, right = square.right() - size * 0.27;
  const qreal top = square.top() + size * 0.28, bottom = square.bottom() - size * 0.24;
  letter.moveTo(left, top);
  letter.lineTo(square.center().x(), bottom);
  letter.lineTo(right, top);
  painter.setPen(QPen(Qt::white, size * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(letter);
}

}  // namespace

QImage DrawLogo(int width, int height) {
  QImage image = TransparentImage(width, height);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);

  // The emblem fills the upper three quarters, the name the rest.
  const qreal emblemSize = std::min<qreal>(image.width(), image.height() * 0.72);
  // At 245 x 137 the emblem is min(245, 98.64) = 98.64 wide, centred at the top, and the name gets
  // the remaining 38.36 pixels.
  DrawEmblem(painter, QRectF((image.width() - emblemSize) / 2, 0, emblemSize, emblemSize));

  QFont font("DejaVu Sans");
  font.setBold(true);
  // The name's pixel size follows the image height and never drops below 8: at 137 pixels high it
  // is 24.
  font.setPixelSize(std::max(8, int(image.height() * 0.18)));
  painter.setFont(font);
  painter.setPen(QColor(0x12, 0x3E, 0x82));
  painter.drawText(QRectF(0, emblemSize, image.width(), image.height() - emblemSize), Qt::AlignCenter,
                   QStringLiteral("VELMORA"));
  return image;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QImage image = TransparentImage(size, size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Each size is painted on its own, so line widths stay in proportion at every size.
    DrawEmblem(painter, QRectF(0, 0, size, size));
    // Painting ends before the image is turned into a pixmap; otherwise the painter would stay
    // active on it until the end of the loop body.
    painter.end();
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

QImage DrawShadowedLogo(int width, int height) {
  // Room for the glow all round and for the shadow below it.
  constexpr int kGlowPixels = 4, kShadowBlur = 8, kShadowDrop = 10;
  // The logo is inset by kRoom on every side, plus kShadowDrop at the bottom, so the glow and the
  // dropped shadow are not cut off at the canvas edge. A 300 x 200 canvas gets a 276 x 166 logo at
  // (12, 12).
  constexpr int kRoom = kGlowPixels + kShadowBlur;
  QImage canvas = TransparentImage(width, height);
  {
    QPainter painter(&canvas);
    painter.drawImage(kRoom, kRoom,
                      DrawLogo(std::max(1, width - 2 * kRoom), std::max(1, height - 2 * kRoom - kShadowDrop)));
  }
  auto* glow = new QGraphicsDropShadowEffect;
  glow->setOffset(0, 0);
  glow->setBlurRadius(kGlowPixels);
  glow->setColor(Qt::black);
  // The glow is applied first, so the shadow that follows is cast by the logo and its glow
  // together.
  canvas = ApplyGraphicsEffect(canvas, glow);
  auto* shadow = new QGraphicsDropShadowEffect;
  shadow->setOffset(0, kShadowDrop);
  shadow->setBlurRadius(kShadowBlur);
  // Alpha 153 of 255, that is 60% opacity.
  shadow->setColor(QColor(0, 0, 0, 153));
  return ApplyGraphicsEffect(canvas, shadow);
}

QImage DrawBackground(int width, int height) {
  QImage image = TransparentImage(width, height);
  QPainter painter(&image);
  // The gradient runs vertically over the full height, so each row has a single colour.
  QLinearGradient gradient(0, 0, 0, image.height());
  gradient.setColorAt(0, QColor(0xF4, 0xF7, 0xFB));
  gradient.setColorAt(1, QColor(0xD6, 0xE0, 0xEC));
  painter.fillRect(image.rect(), gradient);
  return image;
}

namespace {

// A framed landscape placeholder; `crossed` adds a red diagonal cross over it.
QImage DrawPlaceholder(int size, bool crossed) {
  QImage image = TransparentImage(size, size);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = image.width();
  // The frame covers 76% by 60% of the square, centred across and starting 20% down. The hills are
  // a closed path from its bottom corners through three points.
  const QRectF frame(s * 0.12, s * 0.2, s * 0.76, s * 0.6);
  painter.setPen(QPen(QColor(0x97, 0xA6, 0xB8), s * 0.02));
  painter.setBrush(QColor(0xE9, 0xEE, 0xF5));
  painter.drawRoundedRect(frame, s * 0.03, s * 0.03);
  QPainterPath hills;
  hills.moveTo(frame.left(), frame.bottom());
  hills.lineTo(frame.left() + frame.width() * 0.35, frame.top() + frame.height() * 0.45);
  hills.lineTo(frame.left() + frame.width() * 0.55, frame.top() + frame.height() * 0.7);
  hills.lineTo(frame.left() + frame.width() * 0.75, frame.top() + frame.height() * 0.5);
  hills.lineTo(frame.right(), frame.bottom());
  hills.closeSubpath();
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xB8, 0xC6, 0xD6));
  painter.drawPath(hills);
  painter.setBrush(QColor(0xF2, 0xC9, 0x4C));
  painter.drawEllipse(QPointF(frame.left() + frame.width() * 0.78, frame.top() + frame.height() * 0.25), s * 0.05,
                      s * 0.05);
  // The cross is drawn after the hills and the sun, so it lies over them from corner to corner of
  // the frame.
  if (crossed) {
    painter.setPen(QPen(QColor(0xC6, 0x3B, 0x3B), s * 0.04, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(frame.topLeft(), frame.bottomRight());
    painter.drawLine(frame.topRight(), frame.bottomLeft());
  }
  return image;
}

}  // namespace

QImage DrawNoPicture(int size) { return DrawPlaceholder(size, false); }

QImage DrawMissingPicture(int size) { return DrawPlaceholder(size, true); }

}  // namespace velmora

namespace velmora {

QImage DrawLoadingPicture(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = image.width();
  // The frame has the same place and size as the placeholders' frame.
  const QRectF frame(s * 0.12, s * 0.2, s * 0.76, s * 0.6);
  painter.setPen(QPen(QColor(0xA8, 0xB6, 0xC6), s * 0.02, Qt::DashLine));
  painter.setBrush(QColor(0xF3, 0xF6, 0xFA));
  painter.drawRoundedRect(frame, s * 0.03, s * 0.03);
  painter.setPen(Qt::NoPen);
  // Three dots lie at -14%, 0 and +14% of the size from the frame's centre, with alpha falling
  // through 255, 185 and 115 from left to right.
  for (int i = 0; i < 3; ++i) {
    painter.setBrush(QColor(0x3A, 0x9B, 0xE8, 255 - i * 70));
    painter.drawEllipse(QPointF(frame.center().x() + (i - 1) * s * 0.14, frame.center().y()), s * 0.045, s * 0.045);
  }
  return image;
}

}  // namespace velmora
