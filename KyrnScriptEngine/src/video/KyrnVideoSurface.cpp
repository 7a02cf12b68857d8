// The toolkit side of the video display: painting the newest frame and mapping mouse
// positions into frame pixels.
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsItem>
#include <QtWidgets/QGraphicsSceneHoverEvent>
#include <QtWidgets/QGraphicsSceneMouseEvent>

#include <kyrn_toolkit/KeyMap.h>

#include "KyrnVideoDisplay.h"

namespace {

constexpr QRgb kBarColor = 0xFF000000;
// The focus frame: a ring in the highlight colour between a thin dark edge and a thin light
// one, so that it shows on any picture.
constexpr qreal kFocusRingWidth = 4;

// `rect` in whole device pixels, when `toDevice` only moves and enlarges; none otherwise or when
// nothing of it is left.
std::optional<QRect> VideoDeviceRect(const QTransform& toDevice, const QRectF& rect) {
  if (toDevice.type() > QTransform::TxScale || !(toDevice.m11() > 0) || !(toDevice.m22() > 0)) return std::nullopt;
  const QRectF mapped = toDevice.mapRect(rect);
  const QRect whole(QPoint(qRound(mapped.left()), qRound(mapped.top())),
                    QPoint(qRound(mapped.right()) - 1, qRound(mapped.bottom()) - 1));
  if (whole.isEmpty()) return std::nullopt;
  return whole;
}

// The letterbox: what `area` holds around `picture`, in black.
void FillVideoBars(QPainter& painter, const QRect& area, const QRect& picture) {
  const QColor black = QColor::fromRgba(kBarColor);
  const QRect inside = area.intersected(picture);
  if (inside.isEmpty()) {
    painter.fillRect(area, black);
    return;
  }
  const QRect strips[] = {
      QRect(QPoint(area.left(), area.top()), QPoint(area.right(), inside.top() - 1)),
      QRect(QPoint(area.left(), inside.bottom() + 1), QPoint(area.right(), area.bottom())),
      QRect(QPoint(area.left(), inside.top()), QPoint(inside.left() - 1, inside.bottom())),
      QRect(QPoint(inside.right() + 1, inside.top()), QPoint(area.right(), inside.bottom())),
  };
  for (const QRect& strip : strips) {
    if (!strip.isEmpty()) painter.fillRect(strip, black);
  }
}

}  // namespace

// Draws the surface's focus frame along its edges. A child item stacked above the item that holds
// the child controls, so the bars a script lays over the video do not hide it; it takes no mouse
// button and its shape is the ring alone, so it stands in the way of no click.
class TKyrnVideoFocusFrame final : public QGraphicsItem {
 public:
  explicit TKyrnVideoFocusFrame(TKyrnVideoSurface& surface) : QGraphicsItem(&surface), m_surface(surface) {
    setZValue(1);
    setAcceptedMouseButtons(Qt::NoButton);
  }
  // The surface's size changed.
  void Resize() { prepareGeometryChange(); }

  QRectF boundingRect() const override { return m_surface.rect(); }
  QPainterPath shape() const override {
    QPainterPath ring;
    ring.addRect(boundingRect());
    ring.addRect(boundingRect().adjusted(kFocusRingWidth, kFocusRingWidth, -kFocusRingWidth, -kFocusRingWidth));
    return ring;
  }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    if (!m_surface.showsFocusFrame()) return;
    const QRectF area = boundingRect();
    if (area.width() <= 2 * kFocusRingWidth || area.height() <= 2 * kFocusRingWidth) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    // Each pen drawn along the middle of its own band of the ring.
    const auto band = [&](const QColor& color, qreal from, qreal width) {
      painter->setPen(QPen(color, width));
      const qreal middle = from + width / 2;
      painter->drawRect(area.adjusted(middle, middle, -middle, -middle));
    };
    band(QColor(0, 0, 0, 160), 0, 1);
    band(QApplication::palette().color(QPalette::Highlight), 1, kFocusRingWidth - 2);
    band(QColor(255, 255, 255, 160), kFocusRingWidth - 1, 1);
    painter->restore();
  }

 private:
  TKyrnVideoSurface& m_surface;
};

QRectF KyrnFitPicture(const QRectF& paintArea, int frameWidth, int frameHeight) {
  // Computed in 32-bit floats, as the picture rectangle is kept.
  const float left = static_cast<float>(paintArea.left());
  const float top = static_cast<float>(paintArea.top());
  const float right = static_cast<float>(paintArea.right());
  const float bottom = static_cast<float>(paintArea.bottom());
  const float areaWidth = right - left;
  const float areaHeight = bottom - top;
  const float fw = static_cast<float>(frameWidth);
  const float fh = static_cast<float>(frameHeight);
  if (areaWidth / areaHeight < fw / fh) {
    // Relatively narrower than the frame: full width, bars above and below.
    const float h = areaWidth * fh / fw;
    const float pictureTop = (areaHeight - h) * 0.5f;
    return QRectF(QPointF(left, pictureTop), QPointF(right, pictureTop + h));
  }
  // Equal, wider, or unordered (a zero size): full height, bars left and right.
  const float w = areaHeight * fw / fh;
  const float pictureLeft = (areaWidth - w) * 0.5f;
  return QRectF(QPointF(pictureLeft, top), QPointF(pictureLeft + w, bottom));
}

std::optional<QPointF> KyrnMapToFrame(const QPointF& position, const QRectF& picture, int frameWidth,
                                      int frameHeight) {
  const float pictureWidth = static_cast<float>(picture.right()) - static_cast<float>(picture.left());
  const float pictureHeight = static_cast<float>(picture.bottom()) - static_cast<float>(picture.top());
  if (frameWidth <= 0 || frameHeight <= 0 || !(pictureWidth > 0) || !(pictureHeight > 0)) return std::nullopt;
  const float x = (static_cast<float>(position.x()) - static_cast<float>(picture.left())) *
                  static_cast<float>(frameWidth) / pictureWidth;
  const float y = (static_cast<float>(position.y()) - static_cast<float>(picture.top())) *
                  static_cast<float>(frameHeight) / pictureHeight;
  return QPointF(x, y);
}

TKyrnVideoSurface::TKyrnVideoSurface(kyrn::ui::Control* owner)
    : kyrn::ui::Control(owner),
      m_sink(std::make_shared<TKyrnVideoFrameSink>(static_cast<TKyrnVideoFrameTarget*>(this))),
      m_focusFrame(new TKyrnVideoFocusFrame(*this)) {
  if (owner != nullptr) setParentControl(owner);
  // The keyboard reaches the display (and through the script the server) once it is clicked,
  // reached by Tab or given the focus.
  setCanFocus(true);
  // Once it has a frame it paints its whole rectangle: the view leaves its background there.
  setPaintsOpaque(true);
}

QRectF TKyrnVideoSurface::opaquePaintRect() const { return m_sink->HasFrame() ? rect() : QRectF(); }

TKyrnVideoSurface::~TKyrnVideoSurface() { m_sink->Detach(); }

void TKyrnVideoSurface::SetFrameSurfaceSize(int width, int height) { m_sink->SetFrameSize(width, height); }

QImage TKyrnVideoSurface::LastFrame() const {
  if (!m_sink->HasFrame()) return QImage();
  QImage frame(m_sink->Width(), m_sink->Height(), QImage::Format_ARGB32);
  if (frame.isNull()) return QImage();
  // 32-bit rows are never padded, so the image is one block of Width * Height pixels.
  const size_t pixels = static_cast<size_t>(frame.width()) * static_cast<size_t>(frame.height());
  if (m_sink->CopyLatest(reinterpret_cast<uint32_t*>(frame.bits()), pixels)) return frame;
  // The newest frame is the one the decoder scaled to the shown size: it is scaled back to the
  // stream's size here, on demand.
  const TKyrnVideoFrameView shown = m_sink->Latest();
  if (shown.IsEmpty()) return QImage();
  const QImage scaled(reinterpret_cast<const uchar*>(shown.Pixels), shown.Width, shown.Height,
                      shown.Width * static_cast<int>(sizeof(uint32_t)), QImage::Format_RGB32);
  return scaled.scaled(frame.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_ARGB32);
}

void TKyrnVideoSurface::FrameArrived() { update(); }

void TKyrnVideoSurface::paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  // Without a frame nothing of the display's own is drawn; children paint themselves on top.
  const TKyrnVideoFrameView frame = m_sink->Latest();
  if (frame.IsEmpty()) return;
  const QRectF area = rect();
  m_picture = KyrnFitPicture(area, FrameWidth(), FrameHeight());
  // Video is opaque: the frame is drawn as RGB32, which needs no per-paint conversion.
  const QImage image(reinterpret_cast<const uchar*>(frame.Pixels), frame.Width, frame.Height,
                     frame.Width * static_cast<int>(sizeof(uint32_t)), QImage::Format_RGB32);
  const QTransform toDevice = painter->deviceTransform();
  const std::optional<QRect> onDevice = VideoDeviceRect(toDevice, m_picture);
  // The decoder is asked for frames of the size shown, which are then drawn pixel for pixel.
  if (onDevice) {
    m_sink->SetShownSize(onDevice->width(), onDevice->height());
  } else {
    m_sink->SetShownSize(0, 0);
  }
  painter->save();
  if (onDevice && onDevice->size() == image.size()) {
    const std::optional<QRect> areaOnDevice = VideoDeviceRect(toDevice, area);
    // In device pixels: the painter's own transform goes, the device's scale is undone.
    painter->setWorldTransform(QTransform());
    painter->setWorldTransform(painter->deviceTransform().inverted());
    if (areaOnDevice) FillVideoBars(*painter, *areaOnDevice, *onDevice);
    painter->drawImage(onDevice->topLeft(), image);
  } else {
    painter->fillRect(area, QColor::fromRgba(kBarColor));
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(m_picture, image, QRectF(0, 0, frame.Width, frame.Height));
  }
  painter->restore();
}

bool TKyrnVideoSurface::WantsVideoMouse(VideoMouseAction) { return false; }

void TKyrnVideoSurface::VideoMouse(VideoMouseAction, kyrn::ui::MouseButton, kyrn::ui::ShiftState, float,
                                   float) {}

void TKyrnVideoSurface::PassOn(VideoMouseAction action, kyrn::ui::MouseButton button, kyrn::ui::ShiftState shift,
                               const QPointF& position) {
  if (!WantsVideoMouse(action)) return;
  const float x = static_cast<float>(position.x());
  const float y = static_cast<float>(position.y());
  // Compared exactly: a move back to the position of the last raised move is not raised.
  if (action == VideoMouseAction::Move && x == m_lastMoveX && y == m_lastMoveY) return;
  const std::optional<QPointF> inFrame = KyrnMapToFrame(position, m_picture, FrameWidth(), FrameHeight());
  if (!inFrame) return;  // no frame painted yet: nothing to map onto
  if (action == VideoMouseAction::Move) {
    m_lastMoveX = x;
    m_lastMoveY = y;
  }
  VideoMouse(action, button, shift, static_cast<float>(inFrame->x()), static_cast<float>(inFrame->y()));
}

// Each handler lets the toolkit raise the generic control events first; one of them may
// destroy the display, which the guard notices.
void TKyrnVideoSurface::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  QPointer<TKyrnVideoSurface> alive(this);
  kyrn::ui::Control::mousePressEvent(event);
  if (!alive) return;
  PassOn(VideoMouseAction::Down, kyrn::ui::mouseButtonFromQt(event->button()),
         kyrn::ui::shiftStateFromQt(event->modifiers(), event->buttons() | event->button()), event->pos());
}

void TKyrnVideoSurface::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) {
  QPointer<TKyrnVideoSurface> alive(this);
  kyrn::ui::Control::mouseDoubleClickEvent(event);
  if (!alive) return;
  kyrn::ui::ShiftState shift = kyrn::ui::shiftStateFromQt(event->modifiers(), event->buttons() | event->button());
  shift.bits |= kyrn::ui::ShiftState::Double;
  PassOn(VideoMouseAction::Down, kyrn::ui::mouseButtonFromQt(event->button()), shift, event->pos());
}

void TKyrnVideoSurface::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  QPointer<TKyrnVideoSurface> alive(this);
  kyrn::ui::Control::mouseReleaseEvent(event);
  if (!alive) return;
  PassOn(VideoMouseAction::Up, kyrn::ui::mouseButtonFromQt(event->button()),
         kyrn::ui::shiftStateFromQt(event->modifiers(), event->buttons() | event->button()), event->pos());
}

void TKyrnVideoSurface::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  QPointer<TKyrnVideoSurface> alive(this);
  kyrn::ui::Control::mouseMoveEvent(event);
  if (!alive) return;
  PassOn(VideoMouseAction::Move, kyrn::ui::MouseButton::Left,
         kyrn::ui::shiftStateFromQt(event->modifiers(), event->buttons()), event->pos());
}

void TKyrnVideoSurface::hoverMoveEvent(QGraphicsSceneHoverEvent* event) {
  QPointer<TKyrnVideoSurface> alive(this);
  kyrn::ui::Control::hoverMoveEvent(event);
  if (!alive) return;
  PassOn(VideoMouseAction::Move, kyrn::ui::MouseButton::Left, kyrn::ui::shiftStateFromQt(event->modifiers()),
         event->pos());
}

void TKyrnVideoSurface::focusInEvent(QFocusEvent* event) {
  m_focusFrame->update();
  kyrn::ui::Control::focusInEvent(event);
}

void TKyrnVideoSurface::focusOutEvent(QFocusEvent* event) {
  m_focusFrame->update();
  kyrn::ui::Control::focusOutEvent(event);
}

void TKyrnVideoSurface::resizeEvent(QGraphicsSceneResizeEvent* event) {
  m_focusFrame->Resize();
  kyrn::ui::Control::resizeEvent(event);
}
