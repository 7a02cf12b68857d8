// The video display: frames from a video thread, letterboxed painting, mouse positions in frame
// pixels, and a display destroyed while a stream still feeds it.
#include <QtCore/QCoreApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsScene>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include <kyrn_toolkit/ControlView.h>

#include "KyrnBitmap.h"
#include "KyrnScriptGUI.h"
#include "KyrnVideoDisplay.h"
#include "ScriptTestFixture.h"
#include "CasePrinting.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;

void ProcessEvents() { QCoreApplication::processEvents(); }

// A frame whose left half is red and right half blue.
std::vector<uint32_t> SplitFrame(int width, int height) {
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = x < width / 2 ? kRed : kBlue;
  return pixels;
}

bool Near(QRgb pixel, uint32_t expected) {
  auto close = [](int a, int b) { return std::abs(a - b) < 40; };
  return close(qRed(pixel), qRed(expected)) && close(qGreen(pixel), qGreen(expected)) &&
         close(qBlue(pixel), qBlue(expected));
}

// ------------------------------------------------------------------ geometry tables

struct FitCase {
  const char* name;
  QSizeF area;
  QSize frame;
  QRectF picture;  // left, top, right, bottom via QRectF(QPointF, QPointF)
};

TEST(VideoDisplayGeometry, FitsTheFrameKeepingItsAspectRatio) {
  const FitCase cases[] = {
      {"wider area: bars left and right", {800, 480}, {640, 480}, QRectF(QPointF(80, 0), QPointF(720, 480))},
      {"taller area: bars above and below", {640, 960}, {640, 480}, QRectF(QPointF(0, 240), QPointF(640, 720))},
      {"equal ratio: no bars", {320, 240}, {640, 480}, QRectF(QPointF(0, 0), QPointF(320, 240))},
      {"wide frame in a square", {400, 400}, {1920, 1080}, QRectF(QPointF(0, 87.5), QPointF(400, 312.5))},
      {"tall frame in a square", {400, 400}, {1080, 1920}, QRectF(QPointF(87.5, 0), QPointF(312.5, 400))},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QRectF picture = KyrnFitPicture(QRectF(QPointF(0, 0), c.area), c.frame.width(), c.frame.height());
    EXPECT_FLOAT_EQ(picture.left(), c.picture.left());
    EXPECT_FLOAT_EQ(picture.top(), c.picture.top());
    EXPECT_FLOAT_EQ(picture.right(), c.picture.right());
    EXPECT_FLOAT_EQ(picture.bottom(), c.picture.bottom());
  }
}

struct MapCase {
  const char* name;
  QRectF picture;
  QSize frame;
  QPointF position;
  QPointF expected;
};

TEST(VideoDisplayGeometry, MapsPositionsIntoFramePixelsWithoutClamping) {
  const QRectF wide(QPointF(80, 0), QPointF(720, 480));    // 640 x 480 in 800 x 480
  const QRectF tall(QPointF(0, 240), QPointF(640, 720));   // 640 x 480 in 640 x 960
  const QRectF scaled(QPointF(0, 0), QPointF(320, 240));   // 1280 x 960 at half size
  const MapCase cases[] = {
      {"picture corner", wide, {640, 480}, {80, 0}, {0, 0}},
      {"left bar gives negative X", wide, {640, 480}, {40, 100}, {-40, 100}},
      {"right bar gives X beyond the width", wide, {640, 480}, {760, 479}, {680, 479}},
      {"top bar gives negative Y", tall, {640, 480}, {320, 100}, {320, -140}},
      {"bottom edge", tall, {640, 480}, {0, 720}, {0, 480}},
      {"scaled picture", scaled, {1280, 960}, {160.5, 120.25}, {642, 481}},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mapped = KyrnMapToFrame(c.position, c.picture, c.frame.width(), c.frame.height());
    ASSERT_TRUE(mapped.has_value());
    EXPECT_FLOAT_EQ(mapped->x(), c.expected.x());
    EXPECT_FLOAT_EQ(mapped->y(), c.expected.y());
  }
  // No picture yet (no paint with a frame) or no frame: nothing to map onto.
  EXPECT_FALSE(KyrnMapToFrame({10, 10}, QRectF(), 640, 480).has_value());
  EXPECT_FALSE(KyrnMapToFrame({10, 10}, wide, 0, 0).has_value());
}

// ------------------------------------------------------------------ the sink alone

TEST(VideoFrameSink, RefusesFramesWithoutAValidSizeAndDropsShortFrames) {
  struct Target : TKyrnVideoFrameTarget {
    void FrameArrived() override {}
  } target;
  auto sink = std::make_shared<TKyrnVideoFrameSink>(&target);
  std::vector<uint32_t> frame(4 * 2, kGreen);

  EXPECT_EQ(sink->UpdateFrame(frame.data()), -1) << "before any frame size";

  const struct {
    int width, height;
    bool valid;
  } sizes[] = {{0, 10, false}, {10, 0, false}, {-1, 5, false}, {8193, 1, false}, {1, 8193, false},
               {1, 1, true},   {8192, 1, true}, {4, 2, true}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    EXPECT_EQ(sink->SetFrameSize(size.width, size.height), size.valid);
    EXPECT_EQ(sink->HasFrame(), size.valid);
    if (!size.valid) {
      EXPECT_EQ(sink->UpdateFrame(frame.data()), -1);
    }
  }

  // 4 x 2 now. A frame shorter than 4 * 2 * 4 bytes is dropped, the last whole one stays.
  ASSERT_EQ(sink->UpdateFrame(frame.data(), frame.size() * 4), 0);
  std::vector<uint32_t> shorter(4 * 2, kRed);
  EXPECT_EQ(sink->UpdateFrame(shorter.data(), shorter.size() * 4 - 1), 0);
  std::vector<uint32_t> copy(8);
  ASSERT_TRUE(sink->CopyLatest(copy.data(), copy.size()));
  EXPECT_EQ(copy, frame);
  EXPECT_EQ(sink->Latest().Pixels[0], kGreen);

  sink->Detach();
  EXPECT_EQ(sink->UpdateFrame(frame.data()), -1) << "after the display is gone";
  EXPECT_FALSE(sink->SetFrameSize(4, 2));
}

// Painting, grabbing and resizing on the UI thread while a video thread pushes uniform frames
// back to back: every frame seen is whole, and frames copied across a resize are dropped.
TEST(VideoFrameSink, NeverShowsAHalfWrittenFrameWhileResizedUnderLoad) {
  struct Target : TKyrnVideoFrameTarget {
    void FrameArrived() override {}
  } target;
  auto sink = std::make_shared<TKyrnVideoFrameSink>(&target);
  sink->SetFrameSize(128, 64);
  std::atomic<bool> stop{false};
  std::thread video([&] {
    std::vector<uint32_t> frame(128 * 128);
    for (uint32_t i = 1; !stop; ++i) {
      std::fill(frame.begin(), frame.end(), 0xFF000000u | i);
      sink->UpdateFrame(frame.data(), frame.size() * 4);
    }
  });
  std::vector<uint32_t> grabbed(128 * 128);
  for (int round = 0; round < 3000; ++round) {
    if (round % 300 == 0) sink->SetFrameSize(128, round % 600 == 0 ? 128 : 64);
    const TKyrnVideoFrameView view = sink->Latest();
    ASSERT_FALSE(view.IsEmpty());
    const size_t last = size_t(view.Width) * size_t(view.Height) - 1;
    ASSERT_EQ(view.Pixels[0], view.Pixels[last]) << "painted a torn frame in round " << round;
    ASSERT_TRUE(sink->CopyLatest(grabbed.data(), grabbed.size()));
    ASSERT_EQ(grabbed[0], grabbed[last]) << "grabbed a torn frame in round " << round;
  }
  stop = true;
  video.join();
}

// ------------------------------------------------------------------ painted in a view

// A surface that records what it would raise as video mouse events.
class RecordingSurface : public TKyrnVideoSurface {
 public:
  using TKyrnVideoSurface::TKyrnVideoSurface;
  struct Raised {
    VideoMouseAction action;
    kyrn::ui::MouseButton button;
    float x, y;
  };
  std::vector<Raised> raised;

 protected:
  bool WantsVideoMouse(VideoMouseAction) override { return true; }
  void VideoMouse(VideoMouseAction action, kyrn::ui::MouseButton button, kyrn::ui::ShiftState, float x,
                  float y) override {
    raised.push_back({action, button, x, y});
  }
};

class VideoSurfaceView : public ::testing::Test {
 protected:
  void Show(int width, int height) {
    view.resize(width, height);
    view.show();
    ProcessEvents();
    surface = new RecordingSurface(view.root());
    surface->setBounds(0, 0, float(width), float(height));
    ProcessEvents();
  }

  // Pushes one frame from a thread of its own, as the client library's video thread does.
  int PushFromThread(const std::vector<uint32_t>& pixels) {
    std::atomic<int> result{-2};
    std::thread video([&] { result = surface->PushFrame(pixels.data()); });
    video.join();
    return result;
  }

  void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(at), QPointF(view.viewport()->mapToGlobal(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
  }

  kyrn::ui::ControlView view;
  RecordingSurface* surface = nullptr;
};

TEST_F(VideoSurfaceView, PaintsNothingBeforeTheFirstFrameSize) {
  Show(200, 100);
  const QImage image = view.renderToImage(Qt::white);
  EXPECT_EQ(image.pixel(100, 50), QColor(Qt::white).rgb());
  EXPECT_EQ(surface->PushFrame(SplitFrame(4, 4).data()), -1);
}

// A display with a frame size paints its whole rectangle (picture and bars), so the view leaves its
// background there and fills only round it; before, the view fills all of it.
TEST_F(VideoSurfaceView, TheViewFillsNoBackgroundUnderADisplayWithAFrame) {
  Show(200, 100);
  surface->setBounds(20, 10, 160, 80);
  view.viewport()->repaint();
  EXPECT_EQ(view.lastBackground(), QRegion(0, 0, 200, 100));
  surface->SetFrameSurfaceSize(4, 4);
  view.viewport()->repaint();
  EXPECT_EQ(view.lastBackground(), QRegion(0, 0, 200, 100) - QRegion(20, 10, 160, 80));
  const QImage shown = view.viewport()->grab().toImage();
  EXPECT_EQ(shown.pixel(100, 50), QColor(Qt::black).rgb()) << "the display's black frame";
  EXPECT_EQ(shown.pixel(5, 5), view.viewport()->palette().color(view.viewport()->backgroundRole()).rgb());
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct LetterboxCase {
  const char* name;
  QSize view;
  QSize frame;
  QPoint bar;    // a point inside a black bar
  QPoint left;   // inside the frame's red half
  QPoint right;  // inside the frame's blue half
};

class VideoSurfaceLetterbox : public VideoSurfaceView, public ::testing::WithParamInterface<LetterboxCase> {};

TEST_P(VideoSurfaceLetterbox, FramesFromAVideoThreadAppearInAnAspectPreservingRectangle) {
  const LetterboxCase& c = GetParam();
  Show(c.view.width(), c.view.height());
  surface->SetFrameSurfaceSize(c.frame.width(), c.frame.height());

  // A scene change (the repaint request) follows the frame from the video thread.
  int sceneChanges = 0;
  QObject::connect(view.controlScene(), &QGraphicsScene::changed, [&] { ++sceneChanges; });
  ASSERT_EQ(PushFromThread(SplitFrame(c.frame.width(), c.frame.height())), 0);
  for (int i = 0; i < 20 && sceneChanges == 0; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_GT(sceneChanges, 0);

  const QImage image = view.renderToImage(Qt::white);
  if (c.bar.x() >= 0) {
    EXPECT_TRUE(Near(image.pixel(c.bar), 0xFF000000)) << std::hex << image.pixel(c.bar);
  }
  EXPECT_TRUE(Near(image.pixel(c.left), kRed)) << std::hex << image.pixel(c.left);
  EXPECT_TRUE(Near(image.pixel(c.right), kBlue)) << std::hex << image.pixel(c.right);
  const QRectF expected = KyrnFitPicture(QRectF(0, 0, c.view.width(), c.view.height()), c.frame.width(),
                                         c.frame.height());
  EXPECT_EQ(surface->PictureRect(), expected);

  // A newer frame replaces the old one at the next paint.
  ASSERT_EQ(PushFromThread(std::vector<uint32_t>(size_t(c.frame.width()) * c.frame.height(), kGreen)), 0);
  const QImage next = view.renderToImage(Qt::white);
  EXPECT_TRUE(Near(next.pixel(c.left), kGreen));
  if (c.bar.x() >= 0) {
    EXPECT_TRUE(Near(next.pixel(c.bar), 0xFF000000));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, VideoSurfaceLetterbox,
    ::testing::Values(LetterboxCase{"wide_frame", {400, 400}, {160, 90}, {200, 20}, {40, 200}, {360, 200}},
                      LetterboxCase{"tall_frame", {400, 400}, {90, 160}, {20, 200}, {110, 200}, {290, 200}},
                      LetterboxCase{"equal_ratio", {320, 240}, {64, 48}, {-1, -1}, {40, 120}, {280, 120}}),
    kyrn_testing::CaseName());

TEST_F(VideoSurfaceView, MousePositionsArriveInFramePixels) {
  Show(800, 480);
  surface->SetFrameSurfaceSize(640, 480);

  Mouse(QEvent::MouseButtonPress, {100, 100});
  EXPECT_TRUE(surface->raised.empty()) << "before a paint with a frame nothing maps";
  Mouse(QEvent::MouseButtonRelease, {100, 100});

  view.renderToImage();  // the first paint with a frame fixes the picture rectangle
  struct Step {
    QEvent::Type type;
    QPoint at;
    Qt::MouseButton button;
    bool raised;
    float x, y;
  };
  const Step steps[] = {
      {QEvent::MouseMove, {0, 0}, Qt::NoButton, false, 0, 0},  // the start position: not a move
      {QEvent::MouseButtonPress, {80, 0}, Qt::LeftButton, true, 0, 0},
      {QEvent::MouseButtonRelease, {40, 100}, Qt::LeftButton, true, -40, 100},
      {QEvent::MouseButtonPress, {400, 240}, Qt::RightButton, true, 320, 240},
      {QEvent::MouseButtonRelease, {400, 240}, Qt::RightButton, true, 320, 240},
      {QEvent::MouseMove, {100, 50}, Qt::NoButton, true, 20, 50},
      {QEvent::MouseMove, {100, 50}, Qt::NoButton, false, 0, 0},  // same place again
      {QEvent::MouseMove, {101, 50}, Qt::NoButton, true, 21, 50},  // equal Y, other X
      {QEvent::MouseMove, {100, 50}, Qt::NoButton, true, 20, 50},  // back: differs from the last raised
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.at.x()) + ", " + std::to_string(step.at.y()));
    surface->raised.clear();
    Mouse(step.type, step.at, step.button);
    // The view may add hover moves to a press; only the step's own kind is checked.
    const auto kind = step.type == QEvent::MouseMove           ? TKyrnVideoSurface::VideoMouseAction::Move
                      : step.type == QEvent::MouseButtonPress ? TKyrnVideoSurface::VideoMouseAction::Down
                                                               : TKyrnVideoSurface::VideoMouseAction::Up;
    std::vector<RecordingSurface::Raised> ofKind;
    for (const auto& raised : surface->raised)
      if (raised.action == kind) ofKind.push_back(raised);
    if (!step.raised) {
      EXPECT_TRUE(ofKind.empty());
      continue;
    }
    ASSERT_EQ(ofKind.size(), 1u);
    EXPECT_FLOAT_EQ(ofKind[0].x, step.x);
    EXPECT_FLOAT_EQ(ofKind[0].y, step.y);
    if (step.type != QEvent::MouseMove) {
      EXPECT_EQ(ofKind[0].button,
                step.button == Qt::RightButton ? kyrn::ui::MouseButton::Right : kyrn::ui::MouseButton::Left);
    }
  }
}

// ------------------------------------------------------------------ frames the decoder scaled

// A frame whose every pixel differs from its neighbours (a checkerboard over two gradients), so
// that any scaling, smoothing or shift shows.
std::vector<uint32_t> CheckerFrame(int width, int height) {
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[size_t(y) * width + x] =
          0xFF000000u | uint32_t((x * 5) & 0xFF) << 16 | uint32_t((y * 3) & 0xFF) << 8 | ((x + y) % 2 ? 0xFFu : 0u);
  return pixels;
}

TEST(VideoFrameSink, ScaledFramesKeepTheirSizeAndTheBuffersGrowForThem) {
  struct Target : TKyrnVideoFrameTarget {
    void FrameArrived() override {}
  } target;
  auto sink = std::make_shared<TKyrnVideoFrameSink>(&target);
  const std::vector<uint32_t> large = CheckerFrame(300, 200);
  EXPECT_EQ(sink->UpdateScaledFrame(large.data(), large.size() * 4, 300, 200), -1) << "before any frame size";
  ASSERT_TRUE(sink->SetFrameSize(64, 48));

  struct Case {
    int width, height;
    size_t bytes;  // 0: the whole frame
    int result;
    bool shown;  // the newest frame afterwards
  };
  const Case cases[] = {
      {20, 10, 0, 0, true},       {300, 200, 0, 0, true},       // grows past the frame size
      {30, 20, 0, 0, true},       {30, 20, 30 * 20 * 4 - 1, 0, false},  // short: dropped
      {0, 10, 0, -1, false},      {10, 8193, 0, -1, false},     {-3, 4, 0, -1, false},
      {64, 48, 0, 0, true},       // the frame size through the scaled entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::vector<uint32_t> before(sink->Latest().Pixels, sink->Latest().Pixels + 1);
    const TKyrnVideoFrameView previous = sink->Latest();
    const int previousWidth = previous.Width;
    const std::vector<uint32_t> frame = CheckerFrame(std::max(c.width, 1), std::max(c.height, 1));
    EXPECT_EQ(sink->UpdateScaledFrame(frame.data(), c.bytes != 0 ? c.bytes : frame.size() * 4, c.width, c.height),
              c.result);
    const TKyrnVideoFrameView latest = sink->Latest();
    if (c.shown) {
      ASSERT_EQ(latest.Width, c.width);
      ASSERT_EQ(latest.Height, c.height);
      EXPECT_TRUE(std::equal(frame.begin(), frame.end(), latest.Pixels));
    } else {
      EXPECT_EQ(latest.Width, previousWidth);
    }
  }

  // The newest frame is the frame size again: the grab copies it; a scaled newest one it does not.
  std::vector<uint32_t> grabbed(64 * 48);
  EXPECT_TRUE(sink->CopyLatest(grabbed.data(), grabbed.size()));
  ASSERT_EQ(sink->UpdateScaledFrame(large.data(), large.size() * 4, 300, 200), 0);
  EXPECT_FALSE(sink->CopyLatest(grabbed.data(), grabbed.size()));

  // A new frame size puts black frames of that size in place of the scaled ones.
  ASSERT_TRUE(sink->SetFrameSize(32, 16));
  const TKyrnVideoFrameView black = sink->Latest();
  EXPECT_EQ(black.Width, 32);
  EXPECT_EQ(black.Height, 16);
  EXPECT_EQ(black.Pixels[0], 0u);
}

TEST(VideoFrameSink, TheShownSizeIsKeptOnlyWhenItIsAFrameSize) {
  struct Target : TKyrnVideoFrameTarget {
    void FrameArrived() override {}
  } target;
  TKyrnVideoFrameSink sink(&target);
  const struct {
    int width, height;
    int keptWidth, keptHeight;
  } sizes[] = {{796, 448, 796, 448}, {8192, 1, 8192, 1}, {0, 0, 0, 0},   {8193, 10, 0, 0},
               {10, -1, 0, 0},       {1, 1, 1, 1},       {65535, 65535, 0, 0}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    sink.SetShownSize(size.width, size.height);
    EXPECT_EQ(sink.ShownSize().Width, size.keptWidth);
    EXPECT_EQ(sink.ShownSize().Height, size.keptHeight);
  }
}

// The scene rendered into an image of `scale` device pixels per pixel, as a window on a screen
// of that scale shows it.
QImage RenderAtScale(kyrn::ui::ControlView& view, qreal scale) {
  const QSize size = view.viewport()->size();
  QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::white);
  QPainter painter(&image);
  view.controlScene()->render(&painter, QRectF(0, 0, size.width(), size.height()),
                              QRectF(0, 0, size.width(), size.height()));
  return image;
}

struct ShownCase {
  const char* name;
  QSize view;
  QSize stream;
  qreal scale;
  QRect picture;  // in device pixels
};

class VideoSurfaceShown : public VideoSurfaceView, public ::testing::WithParamInterface<ShownCase> {};

// The display asks for frames of the size it shows the picture at, in device pixels, and draws
// such a frame pixel for pixel inside the letterbox; mouse positions still map to the stream's
// pixels and a grab gives the stream's size.
TEST_P(VideoSurfaceShown, DrawsAFrameOfTheShownSizePixelForPixel) {
  const ShownCase& c = GetParam();
  Show(c.view.width(), c.view.height());
  surface->SetFrameSurfaceSize(c.stream.width(), c.stream.height());
  RenderAtScale(view, c.scale);  // the first paint tells the shown size
  const TKyrnVideoFrameSink::ShownSizeValue shown = surface->Sink()->ShownSize();
  ASSERT_EQ(QSize(shown.Width, shown.Height), c.picture.size());

  const std::vector<uint32_t> frame = CheckerFrame(shown.Width, shown.Height);
  std::thread video([&] { surface->Sink()->UpdateScaledFrame(frame.data(), frame.size() * 4, shown.Width, shown.Height); });
  video.join();
  const QImage image = RenderAtScale(view, c.scale);
  for (int y = 0; y < c.picture.height(); ++y) {
    for (int x = 0; x < c.picture.width(); ++x) {
      const QRgb expected = frame[size_t(y) * size_t(c.picture.width()) + size_t(x)];
      ASSERT_EQ(image.pixel(c.picture.left() + x, c.picture.top() + y), expected) << "at " << x << ", " << y;
    }
  }
  // The bars around it are black, up to the picture's edge.
  const QRect device(QPoint(0, 0), c.view * c.scale);
  for (const QPoint bar : {QPoint(c.picture.left() - 1, c.picture.center().y()),
                           QPoint(c.picture.right() + 1, c.picture.center().y()),
                           QPoint(c.picture.center().x(), c.picture.top() - 1),
                           QPoint(c.picture.center().x(), c.picture.bottom() + 1)}) {
    if (device.contains(bar)) {
      EXPECT_EQ(image.pixel(bar), 0xFF000000u) << bar.x() << ", " << bar.y();
    }
  }

  // The middle of the display is the middle of the stream's picture.
  surface->raised.clear();
  Mouse(QEvent::MouseButtonPress, QPoint(c.view.width() / 2, c.view.height() / 2));
  ASSERT_FALSE(surface->raised.empty());
  EXPECT_NEAR(surface->raised.back().x, c.stream.width() / 2.0, 0.01 * c.stream.width());
  EXPECT_NEAR(surface->raised.back().y, c.stream.height() / 2.0, 0.01 * c.stream.height());
  Mouse(QEvent::MouseButtonRelease, QPoint(c.view.width() / 2, c.view.height() / 2));

  const QImage grabbed = surface->LastFrame();
  EXPECT_EQ(grabbed.size(), c.stream);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, VideoSurfaceShown,
    ::testing::Values(ShownCase{"smaller_scale1", {796, 500}, {1280, 720}, 1, QRect(0, 26, 796, 448)},
                      ShownCase{"smaller_scale2", {796, 500}, {1280, 720}, 2, QRect(0, 52, 1592, 896)},
                      ShownCase{"larger_tall_scale1", {300, 400}, {160, 90}, 1, QRect(0, 116, 300, 168)},
                      ShownCase{"larger_wide_scale2", {400, 150}, {160, 90}, 2, QRect(133, 0, 534, 300)},
                      ShownCase{"stream_size", {320, 240}, {320, 240}, 1, QRect(0, 0, 320, 240)}),
    kyrn_testing::CaseName());

// A resize of the display mid-stream: the next paint asks for the new size, the frame of the old
// size is drawn scaled meanwhile (never cut or shifted), and the new one pixel for pixel.
TEST_F(VideoSurfaceView, TheShownSizeFollowsAResizeMidStream) {
  Show(400, 300);
  surface->SetFrameSurfaceSize(640, 480);
  view.renderToImage();
  ASSERT_EQ(surface->Sink()->ShownSize().Width, 400);
  const std::vector<uint32_t> red(400 * 300, kRed);
  ASSERT_EQ(surface->Sink()->UpdateScaledFrame(red.data(), red.size() * 4, 400, 300), 0);
  view.renderToImage();

  view.resize(200, 300);
  surface->setBounds(0, 0, 200, 300);
  ProcessEvents();
  const QImage meanwhile = view.renderToImage();
  EXPECT_EQ(surface->Sink()->ShownSize().Width, 200);
  EXPECT_EQ(surface->Sink()->ShownSize().Height, 150);
  EXPECT_TRUE(Near(meanwhile.pixel(5, 80), kRed)) << "the old frame fills the new picture";
  EXPECT_TRUE(Near(meanwhile.pixel(195, 220), kRed));
  EXPECT_EQ(meanwhile.pixel(100, 10), 0xFF000000u);

  const std::vector<uint32_t> frame = CheckerFrame(200, 150);
  ASSERT_EQ(surface->Sink()->UpdateScaledFrame(frame.data(), frame.size() * 4, 200, 150), 0);
  const QImage after = view.renderToImage();
  for (const QPoint at : {QPoint(0, 0), QPoint(199, 149), QPoint(17, 33), QPoint(101, 76)})
    EXPECT_EQ(after.pixel(at.x(), at.y() + 75), frame[size_t(at.y()) * 200 + size_t(at.x())]) << at.x() << ", " << at.y();

  // A new frame size mid-stream: its black frame (zeroed memory) shows until frames of it come.
  surface->SetFrameSurfaceSize(100, 100);
  const QImage resized = view.renderToImage();
  EXPECT_EQ(resized.pixel(100, 150) & 0xFFFFFFu, 0u);
  EXPECT_EQ(surface->Sink()->ShownSize().Width, 200);
  EXPECT_EQ(surface->Sink()->ShownSize().Height, 200);
  EXPECT_EQ(surface->LastFrame().size(), QSize(100, 100));
}

// ------------------------------------------------------------------ lifetime against the stream

// The stream keeps the display's sink and pushes 300 frames while the UI thread destroys the
// display in the middle: later frames are refused, nothing touches freed memory.
template <class Display>
void DestroyWhileFed(kyrn::ui::ControlView& view, Display* display) {
  constexpr int kWidth = 320, kHeight = 180, kFrames = 300;
  display->setBounds(0, 0, 200, 200);
  display->SetFrameSize(kWidth, kHeight);
  std::shared_ptr<TKyrnVideoFrameSink> sink = display->FrameSink();

  std::atomic<int> pushed{0};
  std::atomic<int> refused{0};
  std::atomic<bool> deleted{false};
  std::thread video([&] {
    std::vector<uint32_t> frame(size_t(kWidth) * kHeight);
    for (int i = 0; i < kFrames; ++i) {
      // Frames 100 to 200 race with the destruction; the last 100 surely come after it.
      if (i == 2 * kFrames / 3)
        while (!deleted) std::this_thread::yield();
      std::fill(frame.begin(), frame.end(), 0xFF000000u | uint32_t(i));
      if (sink->UpdateFrame(frame.data(), frame.size() * 4) != 0) ++refused;
      ++pushed;
      std::this_thread::yield();
    }
  });
  while (pushed < kFrames / 3) {
    QCoreApplication::processEvents();  // delivers repaint requests and paints
    view.renderToImage();
  }
  delete display;
  deleted = true;
  while (pushed < kFrames) QCoreApplication::processEvents();  // late requests find no display
  video.join();
  QCoreApplication::processEvents();
  EXPECT_GE(refused.load(), kFrames / 3);
  EXPECT_LT(refused.load(), kFrames);
  EXPECT_EQ(sink->UpdateFrame(std::vector<uint32_t>(size_t(kWidth) * kHeight).data()), -1);
}

// The surface with the two operations under the client's names, as the template above uses them.
class PlainDisplay : public TKyrnVideoSurface {
 public:
  using TKyrnVideoSurface::TKyrnVideoSurface;
  void SetFrameSize(int w, int h) { SetFrameSurfaceSize(w, h); }
  std::shared_ptr<TKyrnVideoFrameSink> FrameSink() const { return Sink(); }
};

TEST(VideoDisplayLifetime, ASurfaceDestroyedWhileAStreamFeedsItDropsTheLateFrames) {
  kyrn::ui::ControlView view;
  view.resize(200, 200);
  view.show();
  DestroyWhileFed(view, new PlainDisplay(view.root()));
}

TEST(VideoDisplayLifetime, AScriptDisplayDestroyedWhileAStreamFeedsItDropsTheLateFrames) {
  kyrn::ui::ControlView view;
  view.resize(200, 200);
  view.show();
  DestroyWhileFed(view, new TKyrnVideoDisplay(view.root()));
}

TEST(VideoDisplayLifetime, GrabLastFrameAlwaysCopiesAWholeFrame) {
  kyrn::ui::ControlView view;
  view.resize(100, 100);
  view.show();
  auto* display = new TKyrnVideoDisplay(view.root());
  display->setBounds(0, 0, 100, 100);
  constexpr int kWidth = 256, kHeight = 256;
  TKyrnVideoDisplayInstance* client = display;  // the client's view of the display
  client->SetFrameSize(kWidth, kHeight);

  std::atomic<bool> stop{false};
  std::thread video([&] {
    std::vector<uint32_t> frame(size_t(kWidth) * kHeight);
    for (uint32_t i = 1; !stop; ++i) {
      std::fill(frame.begin(), frame.end(), 0xFF000000u | (i & 0xFFFFFF));
      client->UpdateFrame(frame.data());
    }
  });
  std::unique_ptr<TKyrnBitmapInstance> bitmap(TKyrnBitmapInstance::Create());
  auto* grabbed = static_cast<TKyrnBitmap*>(bitmap.get());
  for (int round = 0; round < 200; ++round) {
    display->GrabLastFrame(grabbed);
    ASSERT_EQ(grabbed->Width(), kWidth);
    ASSERT_EQ(grabbed->Height(), kHeight);
    const uint32_t first = grabbed->GetPixel(0, 0);
    ASSERT_EQ(grabbed->GetPixel(kWidth - 1, kHeight - 1), first) << "a half-written frame at round " << round;
    ASSERT_EQ(grabbed->GetPixel(kWidth / 2, kHeight / 2), first);
    if (round % 20 == 0) view.renderToImage();  // painting swaps buffers meanwhile
  }
  stop = true;
  video.join();
  delete display;
}

// ------------------------------------------------------------------ from a script

class VideoDisplayScript : public ScriptHostTest {
 protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    view.resize(800, 480);
    view.show();
    ProcessEvents();
    main = TKyrnScriptGUI::SetMainContainer(m_instance, view.root());
    ProcessEvents();
  }
  void TearDown() override {
    delete main;  // takes the script's controls along
    ScriptHostTest::TearDown();
  }

  // The display the script made, as the client finds it: a child of the main container.
  TKyrnVideoDisplayInstance* ScriptDisplay() {
    for (int i = 0; i < main->controlCount(); ++i) {
      if (auto* display = dynamic_cast<TKyrnVideoDisplayInstance*>(TKyrnControl::FromUi(main->controlAt(i))))
        return display;
    }
    return nullptr;
  }

  void Mouse(QEvent::Type type, QPoint at) {
    QMouseEvent event(type, QPointF(at), QPointF(view.viewport()->mapToGlobal(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::ShiftModifier);
    QApplication::sendEvent(view.viewport(), &event);
  }

  kyrn::ui::ControlView view;
  TKyrnContainer* main = nullptr;
};

TEST_F(VideoDisplayScript, MouseEventsReachTheScriptInFramePixels) {
  ASSERT_TRUE(Run(R"(
    VideoDisplay@ display;
    void Down(Object@ Caller, MouseButton Button, ShiftSet@ Modifiers, float X, float Y) {
      Script.Print("down " + int(Button) + " " + int(X) + " " + int(Y) + " " + ((Caller is display) ? "self" : "other"));
    }
    void Up(Object@ Caller, MouseButton Button, ShiftSet@ Modifiers, float X, float Y) {
      Script.Print("up " + int(X) + " " + int(Y));
    }
    void Move(Object@ Caller, ShiftSet@ Modifiers, float X, float Y) {
      Script.Print("move " + int(X) + " " + int(Y));
    }
    void main() {
      @display = VideoDisplay(MainContainer);
      display.Align = Align::Client;
      @display.OnVideoMouseDown = @Down;
      @display.OnVideoMouseUp = @Up;
      Script.Print("assigned " + (display.OnVideoMouseDown is Down) + " " + (display.OnVideoMouseMove is null));
      @display.OnVideoMouseMove = @Move;
      Control@ asControl = display;
      Script.Print("cast " + (cast<VideoDisplay>(asControl) is display));
    }
  )")) << LogText().toStdString();
  ProcessEvents();
  TKyrnVideoDisplayInstance* display = ScriptDisplay();
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->UpdateFrame(SplitFrame(640, 480).data()), -1) << "no frame size yet";
  display->SetFrameSize(640, 480);
  EXPECT_EQ(display->UpdateFrame(SplitFrame(640, 480).data()), 0);
  view.renderToImage();  // 640 x 480 in 800 x 480: the picture is (80, 0, 720, 480)

  Mouse(QEvent::MouseMove, {40, 100});
  Mouse(QEvent::MouseButtonPress, {40, 100});
  Mouse(QEvent::MouseButtonRelease, {400, 240});
  EXPECT_EQ(Printed(), QStringList({"assigned true true", "cast true", "move -40 100", "down 0 -40 100 self",
                                    "up 320 240", "move 320 240"}))
      << LogText().toStdString();
}

TEST_F(VideoDisplayScript, GrabLastFrameCopiesTheFrameIntoAScriptBitmap) {
  ASSERT_TRUE(Run(R"(
    VideoDisplay@ display;
    Bitmap@ frame;
    void main() {
      @display = VideoDisplay(MainContainer);
      @frame = Bitmap(1, 1);
      display.GrabLastFrame(frame);
      Script.Print("before " + frame.Width + " " + frame.Height);
    }
    void Grab() {
      display.GrabLastFrame(frame);
      Script.Print("after " + frame.Width + " " + frame.Height + " " + uint(frame.GetPixel(0, 0)) + " " +
                   uint(frame.GetPixel(63, 47)));
    }
  )")) << LogText().toStdString();
  TKyrnVideoDisplayInstance* display = ScriptDisplay();
  ASSERT_NE(display, nullptr);
  display->SetFrameSize(64, 48);
  std::thread video([&] { display->UpdateFrame(SplitFrame(64, 48).data()); });
  video.join();
  ASSERT_EQ(Host()->Engine()->GetModuleCount(), 1u);
  asIScriptFunction* grab = Host()->Engine()->GetModuleByIndex(0)->GetFunctionByDecl("void Grab()");
  ASSERT_NE(grab, nullptr);
  TKyrnScriptFunction call;  // the way every script call runs
  call.SetFunction(grab);
  call.BeginCall();
  EXPECT_TRUE(call.Execute());
  EXPECT_EQ(Printed(), QStringList({"before 1 1", QString("after 64 48 %1 %2").arg(kRed).arg(kBlue)}))
      << LogText().toStdString();
}

}  // namespace
