#pragma once
// Effects over still layers, worked out once. A Qt graphics effect works its filter (a blur, a
// shadow) at every paint of the control it is set on, also when only something beside or above
// it repaints, such as a busy indicator turning over a blurred screen. A still effect keeps what
// the filter made of the control's picture and paints that again until the picture itself
// changes (the control or one of its children repaints, or it moves within the window).

#include <QGraphicsEffect>
#include <QImage>
#include <QPixmap>
#include <functional>

namespace velmora {

// `image` with `effect` worked on it (the effect is deleted after), in an image of the same
// size: what the effect adds beyond the image's edges is cut, so a picture meant to keep its
// shadow leaves room for it. UI thread.
QImage ApplyGraphicsEffect(const QImage& image, QGraphicsEffect* effect);

class TStillEffect : public QGraphicsEffect {
 public:
  // `make` makes the effect worked on the control's picture (called at each change of it);
  // `padding`: the room the effect takes around the control.
  TStillEffect(std::function<QGraphicsEffect*()> make, qreal padding);

  QRectF boundingRectFor(const QRectF& rect) const override;
  // Pictures worked out since the effect was set (the tests count them).
  int Renderings() const { return m_renderings; }

 protected:
  void draw(QPainter* painter) override;

 private:
  std::function<QGraphicsEffect*()> m_make;
  qreal m_padding;
  qint64 m_sourceKey = 0;
  QPixmap m_result;
  int m_renderings = 0;
};

// The start screen's busy state: a Gaussian blur of `blurPixels`, worked out once per change.
TStillEffect* StillBlurEffect(qreal blurPixels);

}  // namespace velmora
