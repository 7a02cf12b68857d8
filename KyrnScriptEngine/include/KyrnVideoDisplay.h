#pragma once
// The video display: the control on which the client shows the server's video.
//
//   TKyrnVideoDisplayInstance  what the client programs against: a script control with the two
//                              operations the video stream drives (frame size, frame) and the
//                              frame sink a stream may keep beyond the display's life.
//   TKyrnVideoSurface          the toolkit control: paints the newest frame letterboxed and
//                              maps mouse positions into frame pixels. It tells its sink the
//                              size in device pixels it shows the picture at, so that the
//                              stream asks the decoder for frames of that size, which it then
//                              draws pixel for pixel (any other frame is drawn scaled).
//   TKyrnVideoDisplay          the script type VideoDisplay: the surface with the Control
//                              member set, GrabLastFrame and three mouse events in frame pixels.
//
// Threads: SetFrameSize, painting, mouse handling and every script call on the UI thread;
// UpdateFrame on the client library's video thread. The sink's lock keeps them apart.

#include <QtCore/QRectF>
#include <QtCore/QPointF>
#include <QtCore/QSize>
#include <QtGui/QImage>
#include <memory>
#include <optional>
#include <string>

#include <kyrn_toolkit/Control.h>

#include "KyrnScriptGUIControls.h"
#include "KyrnVideoFrameSink.h"

class TKyrnBitmap;
class TKyrnScriptInstance;

// The display as the client's video stream sees it. A script handle VideoDisplay@ holds the
// address of this class, so the client's natives take TKyrnVideoDisplayInstance*.
class KYRN_SCRIPT_EXPORT TKyrnVideoDisplayInstance : public TKyrnControl {
 public:
  // UI thread: a frame buffer of this size (1..8192 each way; other sizes leave the display
  // without frame, so frames are refused). Requests no repaint.
  virtual void SetFrameSize(int width, int height) = 0;
  // Video thread: copies Height rows of Width ARGB pixels (rows packed, top first) and asks
  // for a repaint. 0 handled, -1 no frame buffer yet (or the display is gone).
  virtual int UpdateFrame(const void* pixels) = 0;
  // The frame sink behind the two operations. A stream that keeps this handle instead of the
  // display can outlive the display: frames pushed after the display's destruction are dropped.
  // The sink's UpdateFrame also takes the byte count of the frame and drops a short frame.
  virtual std::shared_ptr<TKyrnVideoFrameSink> FrameSink() const = 0;

 protected:
  TKyrnVideoDisplayInstance() = default;
};

// Where the frame goes inside the paint area: the largest rectangle of the frame's aspect
// ratio, centred (bars above and below, or left and right). Both as Left/Top/Right/Bottom
// floats, as the display keeps them.
KYRN_SCRIPT_EXPORT QRectF KyrnFitPicture(const QRectF& paintArea, int frameWidth, int frameHeight);
// A position in the display's coordinates as frame pixels, through the picture rectangle of
// the last paint. Neither rounded nor clamped (the bars give values outside the frame). None
// while there is no picture (no frame, or no paint with a frame yet).
KYRN_SCRIPT_EXPORT std::optional<QPointF> KyrnMapToFrame(const QPointF& position, const QRectF& picture,
                                                         int frameWidth, int frameHeight);

class TKyrnVideoFocusFrame;

class KYRN_SCRIPT_EXPORT TKyrnVideoSurface : public kyrn::ui::Control, private TKyrnVideoFrameTarget {
 public:
  // The owner destroys the surface with itself and becomes its parent. The surface takes the
  // keyboard focus, by a click or as a Tab stop; while it shows its focus frame, the frame is
  // drawn along its edges above the controls laid over the video.
  explicit TKyrnVideoSurface(kyrn::ui::Control* owner);
  ~TKyrnVideoSurface() override;

  void SetFrameSurfaceSize(int width, int height);
  int PushFrame(const void* pixels) { return m_sink->UpdateFrame(pixels); }
  const std::shared_ptr<TKyrnVideoFrameSink>& Sink() const { return m_sink; }

  // The newest whole frame as an image of the frame's size (ARGB32); null image without frame.
  // A newest frame the decoder scaled to the shown size is scaled back to the frame's size.
  QImage LastFrame() const;
  // Where the last paint with a frame put it (empty before).
  const QRectF& PictureRect() const { return m_picture; }
  int FrameWidth() const { return m_sink->Width(); }
  int FrameHeight() const { return m_sink->Height(); }

  enum class VideoMouseAction { Down, Move, Up };

 protected:
  // A mouse action in frame pixels, after the toolkit's own mouse events. Moves come only
  // when the position differs from that of the last move passed on.
  virtual void VideoMouse(VideoMouseAction action, kyrn::ui::MouseButton button, kyrn::ui::ShiftState shift,
                          float frameX, float frameY);
  // Whether VideoMouse wants this action at all (the script display: a handler is assigned).
  virtual bool WantsVideoMouse(VideoMouseAction action);

  void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  // The whole display once it has a frame (letterbox bars and picture), nothing before.
  QRectF opaquePaintRect() const override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
  void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QGraphicsSceneResizeEvent* event) override;

 private:
  void FrameArrived() override;
  void PassOn(VideoMouseAction action, kyrn::ui::MouseButton button, kyrn::ui::ShiftState shift,
              const QPointF& position);

  std::shared_ptr<TKyrnVideoFrameSink> m_sink;
  TKyrnVideoFocusFrame* m_focusFrame;  // a child item of the surface, above its child controls
  QRectF m_picture;
  float m_lastMoveX = 0;  // where the last passed-on move was, in the display's coordinates
  float m_lastMoveY = 0;
};

class KYRN_SCRIPT_EXPORT TKyrnVideoDisplay final
    : public TKyrnControlOf<TKyrnVideoDisplayInstance, TKyrnVideoSurface> {
 public:
  explicit TKyrnVideoDisplay(kyrn::ui::Control* owner);
  ~TKyrnVideoDisplay() override;

  std::string ScriptClassName() const override { return "VideoDisplay"; }

  // TKyrnVideoDisplayInstance
  void SetFrameSize(int width, int height) override;
  int UpdateFrame(const void* pixels) override;
  std::shared_ptr<TKyrnVideoFrameSink> FrameSink() const override { return Sink(); }

  // Makes `frame` a copy of the newest whole frame (its size and pixels).
  void GrabLastFrame(TKyrnBitmap* frame);

  TKyrnEventHandler& OnVideoMouseDown() { return m_onMouseDown; }
  TKyrnEventHandler& OnVideoMouseMove() { return m_onMouseMove; }
  TKyrnEventHandler& OnVideoMouseUp() { return m_onMouseUp; }

  static void Register(TKyrnScriptInstance& instance);

  // Natives.
  static void ScriptGrabLastFrame(TKyrnBitmap* frame, TKyrnVideoDisplay* self);
  // The shared accessors of the three event properties (the property is told by the name of
  // the accessor the script is calling).
  static void ScriptGetEvent(asIScriptGeneric* gen);
  static void ScriptSetEvent(asIScriptGeneric* gen);

 protected:
  void VideoMouse(VideoMouseAction action, kyrn::ui::MouseButton button, kyrn::ui::ShiftState shift,
                  float frameX, float frameY) override;
  bool WantsVideoMouse(VideoMouseAction action) override;

 private:
  // The handler of an event property name ("OnVideoMouseDown", any case); null for none.
  TKyrnEventHandler* HandlerByName(const QString& name);
  static TKyrnEventHandler* AccessedHandler(asIScriptGeneric* gen, const char* prefix, const char* missingFormat);
  TKyrnEventHandler& Handler(VideoMouseAction action);

  TKyrnEventHandler m_onMouseDown;
  TKyrnEventHandler m_onMouseMove;
  TKyrnEventHandler m_onMouseUp;
};
