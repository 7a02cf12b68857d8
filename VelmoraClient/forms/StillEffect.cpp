#include "forms/StillEffect.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>

namespace velmora {

namespace {

// Beyond this many pixels the control is drawn without its effect (as the toolkit's effects do).
constexpr qreal kMaxStillEffectPixels = 4096.0 * 4096.0;

}  // namespace

QImage ApplyGraphicsEffect(const QImage& image, QGraphicsEffect* effect) {
  QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
  result.fill(Qt::transparent);
  // The effect works on the pixels one for one: a picture of a scaled window (a device pixel
  // ratio above 1) would otherwise be drawn at its logical size, into a corner of the result.
  QImage pixels = image;
  pixels.setDevicePixelRatio(1);
  QGraphicsScene scene;
  QGraphicsPixmapItem* item = scene.addPixmap(QPixmap::fromImage(pixels));
  item->setGraphicsEffect(effect);  // the item owns it now
  QPainter painter(&result);
  scene.render(&painter, QRectF(result.rect()), QRectF(image.rect()));
  return result;
}

TStillEffect::TStillEffect(std::function<QGraphicsEffect*()> make, qreal padding)
    : m_make(std::move(make)), m_padding(padding) {}

QRectF TStillEffect::boundingRectFor(const QRectF& rect) const {
  return rect.adjusted(-m_padding, -m_padding, m_padding, m_padding);
}

void TStillEffect::draw(QPainter* painter) {
  QPoint offset;
  // The control's picture in the window's pixels: kept by Qt and handed out again, the same,
  // until the control changes.
  const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
  if (source.isNull()) return;
  if (qreal(source.width()) * source.height() > kMaxStillEffectPixels) {
    drawSource(painter);
    return;
  }
  if (source.cacheKey() != m_sourceKey || m_result.isNull()) {
    m_result = QPixmap::fromImage(ApplyGraphicsEffect(source.toImage(), m_make()));
    m_result.setDevicePixelRatio(source.devicePixelRatio());
    m_sourceKey = source.cacheKey();
    ++m_renderings;
  }
  const QTransform transform = painter->worldTransform();
  painter->setWorldTransform(QTransform());
  painter->drawPixmap(offset, m_result);
  painter->setWorldTransform(transform);
}

TStillEffect* StillBlurEffect(qreal blurPixels) {
  return new TStillEffect(
      [blurPixels] {
        auto* blur = new QGraphicsBlurEffect;
        blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
        blur->setBlurRadius(blurPixels);
        return blur;
      },
      blurPixels);
}

}  // namespace velmora
