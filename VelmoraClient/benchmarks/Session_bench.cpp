// One whole session against the test server, offscreen, with 1280 x 720 H.264 at 60 frames per
// second: the time from the start of the session to the first video frame painted, the frames
// painted per second, the share of one core the UI thread uses, and the latency from the
// server sending a frame to that frame being painted (median and 95th percentile). The baseline
// in the same run is a bare libavcodec + swscale decode of the same stream (the server's own
// encoder, made in this process with the same settings): its time per frame.
//
//   BareDecode   decodes kBaselineFrames frames of the stream to 32-bit pixels, as the client's
//                codec library is set up (low delay, slice threads); counters: ms per frame and
//                the frames per second that makes.
//   BareDecodePaced   the same decode paced at the stream's 60 frames per second, as the client
//                receives it; counter decode_cpu_ms: the processor time of the whole process (the
//                decoder's slice threads included) per frame, the yardstick of client_cpu_*.
//   Session/S/W  one session, measured for kMeasureSeconds from kSettleSeconds after its first
//                frame (the frames queued while it started are caught up by then); S 0: the server
//                encoding live, S 1: frames the server encoded beforehand and sends at 60 per
//                second (the client's share alone on a machine that cannot also encode live);
//                W the window: 0 1280 x 720, 1 the client's default 796 x 500, 2 1920 x 1080.
//                The session's script lays translucent bars with a title, buttons and a column
//                of buttons over the video, as the sample session does. Run it with
//                QT_SCALE_FACTOR=2 for a window at scale 2, and under an X server
//                (QT_QPA_PLATFORM=xcb) for the frames a real window paints. Counters:
//                  first_frame_ms        start of the session to the first frame painted
//                  painted_fps           distinct frames painted per second
//                  painted_over_stream   painted_fps over the stream's 60
//                  ui_cpu_share          UI-thread CPU time over wall time (1 = one core)
//                  latency_p50_ms / latency_p95_ms   server send to paint
//                  p95_over_goal         latency_p95 over (one frame time + one bare decode)
//                  ui_cpu_per_frame_over_decode   UI-thread CPU per painted frame over the
//                                        bare decode time per frame
//                  unread_paints         paints whose frame number could not be read back
//                  sent_fps              frames the server sent per second meanwhile (a loaded
//                                        machine can keep the server's encoder below 60)
//                  painted_over_sent     painted_fps over sent_fps
//                  client_cpu_per_frame_ms   the processor time of the whole client (every
//                                        thread: window, video, decoder, Qt's pool) per painted
//                                        frame
//                  client_cpu_over_decode   that over BareDecodePaced's decode_cpu_ms
//                  device_pixel_ratio    of the window
//
//   Program/0    the whole program, as a new user starts it: from the click on a content's
//                Connect on the start screen of the test server's content site to the first
//                frame of its sample session painted in the main window; Program/1 the same from
//                the program's start with the server's "kyrn://" address. Counters over
//                kProgramRuns starts: first_frame_p50_ms / first_frame_p95_ms /
//                first_frame_max_ms, the medians of the steps (connected_p50_ms: server list,
//                connect, greeting; prepared_p50_ms: contents, package, script build, main()),
//                and first_frame_p95_over_decode (over the bare decode of one frame). The
//                breakdown, <step>_p50_ms and <step>_p95_ms, each step from the latest earlier
//                step reached (0 when it came before one of them): list (the server list's
//                download, Program/0 only), connect (TCP and greeting), contents (the project's
//                contents requests), package (download and extraction), register (the script
//                host and the client's interface), build (compiling the script), hop (to the
//                UI thread taking the prepared session), main (the script's main()), frame (to
//                the first decoded frame handed to the display), paint (to that frame painted).
//                Besides, key_frame_p50_ms / key_frame_p95_ms: from the video channel's opening
//                (inside main()) to its first decoded frame handed to the display, split at the
//                server's sending of the channel's first frame into key_frame_server_* (the
//                test server encoding it: a new encoder per channel, so that frame is a key
//                frame) and key_frame_client_* (reading, decoding and handing it over); and
//                client_cpu_p50_ms / client_cpu_p95_ms, the processor time of all the client's
//                threads from the action to the first frame painted (the bench's own turns of
//                the event loop included): the client's own share, which a loaded machine does
//                not stretch as it stretches the wall-clock steps.
//
// Reading the frame number back: the server draws it in 3 x 5 digit cells of height / 48
// pixels at (6, 6) (testserver/src/media.cpp). An item on the display, painted after it
// and before the controls over it in every paint, samples the centres of those cells in the
// paint device (the window's backing store) through the painter's device transform.
//
// Send times: the server writes "<frame> <CLOCK_MONOTONIC ns>" for every frame it sends
// (--frame-times); std::chrono::steady_clock is the same clock in this process.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <KyrnScriptGUI.h>
#include <KyrnScriptGUIControls.h>
#include <KyrnScriptInstance.h>
#include <KyrnVideoDisplay.h>
#include <kyrn_toolkit/ControlView.h>
#include <kyrn_toolkit/Window.h>

#include "binding/KyrnLibraries.h"
#include "connection/Connectionunit.h"
#include "forms/DetailsDialogUnit.h"
#include "forms/HomeMenuItem.h"
#include "forms/HomeMenuUnit.h"
#include "session/MainUnit.h"
#include "utils/StartupMarks.h"
#include "QtBenchmarkMain.h"
#include "media.h"
#include "testserver_process.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 60;
constexpr int kBitrateKbps = 4000;
constexpr int kBaselineFrames = 240;
constexpr int kSettleSeconds = 1;
constexpr int kMeasureSeconds = 5;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int64_t Nanoseconds(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The processor time of the calling thread (CLOCK_THREAD_CPUTIME_ID) or of the whole process
// (CLOCK_PROCESS_CPUTIME_ID).
double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(share * double(values.size() - 1) + 0.5))];
}

// ---- the frame number in the picture --------------------------------------------------------

// The server's 3 x 5 digits, one row per 3 bits, top row first.
constexpr uint16_t kDigitRows[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};
constexpr int kMaxDigits = 8;

uint16_t GlyphBits(int digit) {
  uint16_t bits = 0;
  for (int r = 0; r < 5; ++r) bits = uint16_t(bits << 3 | kDigitRows[digit][r]);
  return bits;
}

// Reads the frame number through `lit(x, y)`, which tells whether the frame pixel (x, y) is
// light; none when a cell pattern is no digit.
std::optional<uint32_t> ReadFrameNumber(int frameHeight, const std::function<bool(int, int)>& lit) {
  const int scale = std::max(1, frameHeight / 48);
  uint32_t number = 0;
  int digits = 0;
  for (; digits < kMaxDigits; ++digits) {
    uint16_t bits = 0;
    const int left = 6 + digits * 4 * scale;
    for (int r = 0; r < 5; ++r) {
      for (int c = 0; c < 3; ++c) bits = uint16_t(bits << 1 | (lit(left + c * scale + scale / 2, 6 + r * scale + scale / 2) ? 1 : 0));
    }
    if (bits == 0) break;
    int digit = 0;
    while (digit < 10 && GlyphBits(digit) != bits) ++digit;
    if (digit == 10) return std::nullopt;
    number = number * 10 + uint32_t(digit);
  }
  if (digits == 0) return std::nullopt;
  return number;
}

// An item over the video display: every paint of the display paints it too, after the
// display; it reads the frame number from what the display has just painted.
class PaintProbe final : public QGraphicsItem {
 public:
  struct Paint {
    Clock::time_point When;
    uint32_t Frame;
  };

  // On the display: a child stacked under the controls laid over the video, so that it reads the
  // picture before they cover it.
  explicit PaintProbe(TKyrnVideoSurface& surface) : QGraphicsItem(&surface), m_surface(&surface) { setZValue(-1); }
  // Over what the view shows: the probe finds the first video display of the view's scene when
  // a paint comes (a session the main window builds makes its display only once it runs).
  explicit PaintProbe(QGraphicsView& view) : m_view(&view) { setZValue(1e9); }

  QRectF boundingRect() const override {
    if (m_view != nullptr) return m_view->mapToScene(m_view->viewport()->rect()).boundingRect();
    // The digits' corner of the display (the display repaints as a whole).
    return QRectF(0, 0, 200, 100);
  }

  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    const Clock::time_point now = Clock::now();
    TKyrnVideoSurface* surface = Surface();
    if (surface == nullptr) return;
    QPaintDevice* device = painter->paintEngine() != nullptr ? painter->paintEngine()->paintDevice() : nullptr;
    const QRectF picture = surface->PictureRect();
    const int frameWidth = surface->FrameWidth();
    const int frameHeight = surface->FrameHeight();
    if (device == nullptr || device->devType() != QInternal::Image || picture.isEmpty() || frameWidth <= 0) return;
    if (!m_firstPicture) m_firstPicture = now;
    m_lastPicture = now;
    const auto* image = static_cast<const QImage*>(device);
    const QTransform toDevice = painter->deviceTransform();
    const auto lit = [&](int x, int y) {
      const QPointF inSurface(picture.left() + (x + 0.5) * picture.width() / frameWidth,
                              picture.top() + (y + 0.5) * picture.height() / frameHeight);
      const QPoint at = toDevice.map(mapFromScene(surface->mapToScene(inSurface))).toPoint();
      if (!image->rect().contains(at)) return false;
      return qGray(image->pixel(at)) > 128;
    };
    const std::optional<uint32_t> frame = ReadFrameNumber(frameHeight, lit);
    if (!frame) {
      ++m_unread;
      return;
    }
    if (m_paints.empty() || m_paints.back().Frame != *frame) m_paints.push_back({now, *frame});
  }

  const std::vector<Paint>& Paints() const { return m_paints; }
  int Unread() const { return m_unread; }
  // The first paint with a video frame in the display, read back or not.
  std::optional<Clock::time_point> FirstPicture() const { return m_firstPicture; }
  // The latest such paint. Until a frame arrives a display paints black, which counts too.
  std::optional<Clock::time_point> LastPicture() const { return m_lastPicture; }

 private:
  TKyrnVideoSurface* Surface() {
    if (m_view == nullptr) return m_surface;
    if (m_found != nullptr) return m_found;
    for (QGraphicsItem* item : m_view->scene()->items()) {
      if (auto* surface = dynamic_cast<TKyrnVideoSurface*>(item)) {
        m_found = surface;
        return surface;
      }
    }
    return nullptr;
  }

  TKyrnVideoSurface* m_surface = nullptr;
  QGraphicsView* m_view = nullptr;
  QPointer<TKyrnVideoSurface> m_found;
  std::vector<Paint> m_paints;
  int m_unread = 0;
  std::optional<Clock::time_point> m_firstPicture;
  std::optional<Clock::time_point> m_lastPicture;
};

// ---- the session ---------------------------------------------------------------------------

// The video under translucent bars and buttons, laid out as the sample session lays them.
const char* const kScript = R"(
  Panel@ AddBar(Control@ parent, Align align) {
    Panel@ bar = Panel(parent);
    bar.Align = align;
    bar.Height = 44;
    bar.Width = 120;
    bar.SetPaddings(10, 8, 10, 8);
    bar.SetOpacity(0.85f, false);
    return bar;
  }
  void AddButton(Control@ parent, Align align, string text) {
    Button@ button = Button(parent);
    button.Align = align;
    button.Width = 100;
    button.Height = 34;
    button.Text = text;
  }
  void main() {
    VideoDisplay@ display = VideoDisplay(MainContainer);
    display.Align = Align::Client;
    Panel@ title = AddBar(display, Align::Top);
    Label@ caption = Label(title);
    caption.Align = Align::Client;
    caption.Text = "Session title over the video";
    Panel@ controls = AddBar(display, Align::Bottom);
    AddButton(controls, Align::Right, "Leave");
    AddButton(controls, Align::Right, "Language");
    AddButton(controls, Align::Right, "Sound");
    Panel@ navigation = AddBar(display, Align::Left);
    for (int i = 0; i < 7; ++i) AddButton(navigation, Align::Top, "Move " + i);
    VideoStream@ stream = Connection.ConnectVideoStream("main");
    if (stream !is null) stream.SetDisplay(display);
  }
)";

struct TWindowSize {
  int Width;
  int Height;
};
// Session's window argument: the stream's size, the client's default window, full HD.
constexpr TWindowSize kWindowSizes[] = {{kWidth, kHeight}, {796, 500}, {1920, 1080}};

// A session as the client runs it: connection, the script host prepared on a worker thread
// with the client's registrations, the main container in a toolkit window (UI thread), the
// build on the worker, main() on the UI thread. The one place to put the main window instead.
class TBenchSession {
 public:
  TBenchSession(const QString& address, TWindowSize window) {
    m_window.setSize(window.Width, window.Height);
    m_window.show();
    m_connection = std::make_unique<TConnection>();
    m_connection->ConnectTo(address);
    OnPreparationThread([this] {
      m_instance = TKyrnScriptInstance::Create();
      TKyrnScriptLogHandler handler;
      handler.Handler = [](const QString& line) { std::fprintf(stderr, "[script] %s\n", qPrintable(line)); };
      m_instance->SetLogHandler(handler);
      m_connection->Register(*m_instance);
    });
    m_main = TKyrnScriptGUI::SetMainContainer(m_instance, m_window.content());
    bool built = false;
    OnPreparationThread([this, &built] {
      built = m_instance->StartNewModule("MainModule") && m_instance->AddSectionFromMemory("script", kScript) &&
              m_instance->BuildModule();
    });
    if (built) m_instance->RunMain();
  }

  ~TBenchSession() {
    m_connection->Disconnect();
    if (m_instance != nullptr) TKyrnScriptInstance::Destroy(m_instance);
    m_connection->ClearScriptEvents();
    delete m_main;
    m_connection.reset();
  }

  // The script's video display (null until main has made it).
  TKyrnVideoDisplay* Display() const {
    if (m_main == nullptr) return nullptr;
    for (int i = 0; i < m_main->Ui().controlCount(); ++i) {
      if (auto* display = dynamic_cast<TKyrnVideoSurface*>(m_main->Ui().controlAt(i))) {
        return dynamic_cast<TKyrnVideoDisplay*>(display);
      }
    }
    return nullptr;
  }
  QGraphicsScene* Scene() const { return m_window.view()->scene(); }
  double DevicePixelRatio() const { return m_window.view()->devicePixelRatioF(); }

 private:
  static void OnPreparationThread(const std::function<void()>& work) {
    std::thread thread(work);
    thread.join();
  }

  kyrn::ui::Window m_window;
  std::unique_ptr<TConnection> m_connection;
  TKyrnScriptInstance* m_instance = nullptr;
  TKyrnContainer* m_main = nullptr;
};

// ---- the baseline --------------------------------------------------------------------------

// The stream's first frames, made by the server's own encoder with the session's settings.
std::vector<std::vector<uint8_t>> StreamFrames(int count) {
  ts::Options options;
  options.video = ts::VideoMode::H264;
  options.width = kWidth;
  options.height = kHeight;
  options.fps = kFps;
  options.videoBitrateKbps = kBitrateKbps;
  std::string error;
  std::unique_ptr<ts::MediaSource> source = ts::makeVideoSource(options, error);
  std::vector<std::vector<uint8_t>> frames;
  ts::Bytes frame;
  while (source != nullptr && int(frames.size()) < count && source->next(frame)) {
    if (!frame.empty()) frames.emplace_back(frame.begin(), frame.end());
  }
  return frames;
}

double g_decodeMs = 0;     // the baseline's time per frame, for the session's ratios
double g_decodeCpuMs = 0;  // the paced baseline's processor time per frame

// Decodes `frames` as the client's codec library is set up, each to 32-bit pixels of the
// stream's size; `beforeFrame(i)` runs before the i-th frame. The frames decoded.
int64_t DecodeStream(const std::vector<std::vector<uint8_t>>& frames, const std::function<void(size_t)>& beforeFrame) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  int64_t decoded = 0;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  context->thread_type = FF_THREAD_SLICE;
  context->thread_count = 0;
  avcodec_open2(context, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* picture = av_frame_alloc();
  SwsContext* scaler = nullptr;
  for (size_t i = 0; i < frames.size(); ++i) {
    beforeFrame(i);
    const std::vector<uint8_t>& bytes = frames[i];
    std::vector<uint8_t> padded(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::copy(bytes.begin(), bytes.end(), padded.begin());
    packet->data = padded.data();
    packet->size = int(bytes.size());
    if (avcodec_send_packet(context, packet) < 0) continue;
    while (avcodec_receive_frame(context, picture) == 0) {
      scaler = sws_getCachedContext(scaler, picture->width, picture->height, AVPixelFormat(picture->format), kWidth,
                                    kHeight, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
      uint8_t* target[1] = {reinterpret_cast<uint8_t*>(pixels.data())};
      const int stride[1] = {kWidth * 4};
      sws_scale(scaler, picture->data, picture->linesize, 0, picture->height, target, stride);
      benchmark::ClobberMemory();
      ++decoded;
    }
  }
  sws_freeContext(scaler);
  av_frame_free(&picture);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return decoded;
}

void BareDecodePaced(benchmark::State& state) {
  const std::vector<std::vector<uint8_t>> frames = StreamFrames(kBaselineFrames);
  double cpuSeconds = 0;
  int64_t decoded = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    decoded += DecodeStream(frames, [&](size_t i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i) * 1000000 / kFps));
    });
    cpuSeconds += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
  }
  g_decodeCpuMs = decoded > 0 ? cpuSeconds * 1000 / double(decoded) : 0;
  state.counters["decode_cpu_ms"] = g_decodeCpuMs;
}

void BareDecode(benchmark::State& state) {
  const std::vector<std::vector<uint8_t>> frames = StreamFrames(kBaselineFrames);
  double totalMs = 0;
  int64_t decoded = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    decoded += DecodeStream(frames, [](size_t) {});
    totalMs += Milliseconds(Clock::now() - start);
  }
  g_decodeMs = decoded > 0 ? totalMs / double(decoded) : 0;
  state.counters["decode_ms"] = g_decodeMs;
  state.counters["decode_fps"] = g_decodeMs > 0 ? 1000.0 / g_decodeMs : 0;
  state.counters["frames"] = double(frames.size());
}

// ---- the session run -----------------------------------------------------------------------

std::map<uint32_t, int64_t> ReadSendTimes(const QString& path) {
  std::map<uint32_t, int64_t> times;
  if (std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "r")) {
    unsigned long long frame = 0;
    long long ns = 0;
    while (std::fscanf(file, "%llu %lld", &frame, &ns) == 2) times[uint32_t(frame)] = ns;
    std::fclose(file);
  }
  return times;
}

// The UI thread's event loop, as the client runs it (asleep while there is nothing to do).
void RunEventLoopFor(Clock::duration duration) {
  QEventLoop loop;
  QTimer::singleShot(std::max<int>(0, int(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count())),
                     Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// A session from its start to its first painted frame, with the probe on its display.
struct TStartedSession {
  std::unique_ptr<TBenchSession> Session;
  PaintProbe* Probe = nullptr;  // the display's
  double FirstFrameMs = 0;
  std::string Error;
};

TStartedSession StartSession(const QString& address, TWindowSize window, std::chrono::seconds patience) {
  TStartedSession started;
  const Clock::time_point start = Clock::now();
  started.Session = std::make_unique<TBenchSession>(address, window);
  TKyrnVideoDisplay* display = started.Session->Display();
  if (display == nullptr) {
    started.Error = "the script made no video display";
    return started;
  }
  started.Probe = new PaintProbe(*display);
  const Clock::time_point giveUp = start + patience;
  while (started.Probe->Paints().empty() && Clock::now() < giveUp) RunEventLoopFor(std::chrono::milliseconds(1));
  if (started.Probe->Paints().empty()) {
    started.Error = "no frame was painted";
  } else {
    started.FirstFrameMs = Milliseconds(started.Probe->Paints().front().When - start);
  }
  return started;
}

enum TStreamSource { kLiveEncoder = 0, kPreencodedPaced = 1 };

std::vector<std::string> ServerArguments(TStreamSource source, const QString& timesFile) {
  std::vector<std::string> arguments = {
      "--video", "h264", "--width", std::to_string(kWidth), "--height", std::to_string(kHeight),
      "--fps", std::to_string(kFps), "--video-bitrate", std::to_string(kBitrateKbps),
      "--audio", "none", "--data", "off", "--frame-times", timesFile.toStdString()};
  if (source == kPreencodedPaced) {
    const int frames = kFps * (kSettleSeconds + kMeasureSeconds + 5);
    arguments.insert(arguments.end(), {"--video-preencode", "--video-paced", "--frames", std::to_string(frames)});
  }
  return arguments;
}

// Arg 0: the server encodes live (on a loaded machine it may not keep up with 60 frames per
// second). Arg 1: the server sends frames it encoded beforehand, paced at 60 per second; a
// first session has it encode them, the second one is measured.
void Session(benchmark::State& state) {
  LoadKyrnLibrary();
  LoadKyrnTcpLibrary();
  LoadKyrnCliLibrary();
  const auto source = TStreamSource(state.range(0));
  const TWindowSize window = kWindowSizes[state.range(1)];
  QTemporaryDir folder;
  const QString timesFile = folder.filePath("frame-times");
  for (auto _ : state) {
    testserver::TestServerProcess server(ServerArguments(source, timesFile));
    if (!server.started()) {
      state.SkipWithError(server.error().c_str());
      return;
    }
    const QString address = QString("kyrn://127.0.0.1:%1").arg(server.port());
    if (source == kPreencodedPaced) {
      const TStartedSession warmUp = StartSession(address, window, std::chrono::seconds(120));
      if (!warmUp.Error.empty()) {
        state.SkipWithError(warmUp.Error.c_str());
        return;
      }
    }
    const TStartedSession started = StartSession(address, window, std::chrono::seconds(10));
    if (!started.Error.empty()) {
      state.SkipWithError(started.Error.c_str());
      return;
    }
    PaintProbe* probe = started.Probe;
    // The frames that queued up while the session started are caught up first.
    RunEventLoopFor(std::chrono::seconds(kSettleSeconds));

    const size_t firstPaint = probe->Paints().size();
    const double cpuStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double processCpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const Clock::time_point measureStart = Clock::now();
    const Clock::time_point measureEnd = measureStart + std::chrono::seconds(kMeasureSeconds);
    RunEventLoopFor(measureEnd - Clock::now());
    const double wallSeconds = std::chrono::duration<double>(Clock::now() - measureStart).count();
    const double cpuSeconds = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    const double processCpuSeconds = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpuStart;

    // The measured session's frames are the last lines for each frame number.
    const std::map<uint32_t, int64_t> sent = ReadSendTimes(timesFile);
    std::vector<double> latencies;
    const std::vector<PaintProbe::Paint>& paints = probe->Paints();
    for (size_t i = firstPaint; i < paints.size(); ++i) {
      const auto found = sent.find(paints[i].Frame);
      if (found != sent.end()) latencies.push_back(double(Nanoseconds(paints[i].When) - found->second) / 1e6);
    }
    const int64_t windowStart = Nanoseconds(measureStart);
    const int64_t windowEnd = windowStart + int64_t(wallSeconds * 1e9);
    const auto sentInWindow = std::count_if(sent.begin(), sent.end(), [&](const auto& entry) {
      return entry.second >= windowStart && entry.second < windowEnd;
    });
    const double painted = double(paints.size() - firstPaint);
    const double paintedFps = painted / wallSeconds;
    const double sentFps = double(sentInWindow) / wallSeconds;
    const double p95 = Percentile(latencies, 0.95);
    state.counters["first_frame_ms"] = started.FirstFrameMs;
    state.counters["painted_fps"] = paintedFps;
    state.counters["sent_fps"] = sentFps;
    state.counters["painted_over_stream"] = paintedFps / kFps;
    state.counters["painted_over_sent"] = sentFps > 0 ? paintedFps / sentFps : 0;
    state.counters["ui_cpu_share"] = cpuSeconds / wallSeconds;
    state.counters["latency_p50_ms"] = Percentile(latencies, 0.5);
    state.counters["latency_p95_ms"] = p95;
    state.counters["p95_over_goal"] = p95 / (1000.0 / kFps + g_decodeMs);
    state.counters["ui_cpu_per_frame_over_decode"] =
        painted > 0 && g_decodeMs > 0 ? cpuSeconds * 1000 / painted / g_decodeMs : 0;
    state.counters["unread_paints"] = probe->Unread();
    const double clientCpuPerFrameMs = painted > 0 ? processCpuSeconds * 1000 / painted : 0;
    state.counters["client_cpu_per_frame_ms"] = clientCpuPerFrameMs;
    state.counters["client_cpu_over_decode"] = g_decodeCpuMs > 0 ? clientCpuPerFrameMs / g_decodeCpuMs : 0;
    state.counters["device_pixel_ratio"] = started.Session->DevicePixelRatio();
  }
}

// ---- the whole program ---------------------------------------------------------------------

constexpr int kProgramRuns = 12;

enum TProgramStart { kContentConnect = 0, kCommandLine = 1 };

// The steps of one start, in ms from the user's action (the click on a content's Connect, or
// the program's start with a "kyrn://" address): connected (the server list downloaded, the
// greeting and the authentication answered), prepared (the project's contents, the package
// downloaded and extracted, the script built and its main() run), first frame painted.
struct TProgramRun {
  double ConnectedMs = 0;
  double PreparedMs = 0;
  double FirstFrameMs = 0;
  std::vector<double> StepMs;  // one per kProgramSteps
  double KeyFrameMs = 0;
  double KeyFrameServerMs = 0;  // the channel's opening to the server's sending of its first frame
  double ClientCpuMs = 0;
  std::string Error;
};

// The steps of the breakdown, in the order a start passes them; the paint is the last.
struct TProgramStep {
  const char* Name;
  std::optional<TStartupStep> Mark;  // none: the first paint
};
const TProgramStep kProgramSteps[] = {
    {"list", TStartupStep::ServerListDownloaded}, {"connect", TStartupStep::Connected},
    {"contents", TStartupStep::ContentsReceived}, {"package", TStartupStep::PackageReady},
    {"register", TStartupStep::ScriptRegistered}, {"build", TStartupStep::ScriptBuilt},
    {"hop", TStartupStep::MainStarted},           {"main", TStartupStep::MainReturned},
    {"frame", TStartupStep::FirstFrameDecoded},
    {"paint", std::nullopt},
};

// Each step's time from the latest earlier step reached (or the action); 0 for a step not
// reached or reached before an earlier one ended.
std::vector<double> StepDurations(Clock::time_point action, Clock::time_point firstPaint) {
  std::vector<double> durations;
  Clock::time_point latest = action;
  for (const TProgramStep& step : kProgramSteps) {
    const std::optional<Clock::time_point> at = step.Mark ? StartupMarks::At(*step.Mark) : firstPaint;
    if (!at || *at < latest) {
      durations.push_back(0);
      continue;
    }
    durations.push_back(Milliseconds(*at - latest));
    latest = *at;
  }
  return durations;
}

// One new user's start, in a data folder of its own: the main window on the content site's
// demo list, a click on its first content and on Connect in the details (or the main window
// on the server's address), up to the first video frame painted.
// `sendTimes` is the server's --frame-times file.
TProgramRun RunProgram(TProgramStart start, const testserver::TestServerProcess& server, const QString& sendTimes) {
  TProgramRun run;
  QTemporaryDir data;
  qputenv("XDG_DATA_HOME", data.path().toUtf8());
  const QString site = QString("127.0.0.1:%1").arg(server.contentSitePort());
  qputenv("VELMORA_CONTENT_SITE", site.toUtf8());
  const QStringList commandLine = {start == kCommandLine
                                       ? QString("kyrn://127.0.0.1:%1").arg(server.port())
                                       : QString("kyrnlist://%1/contents/api.php?cmd=getcontents&id=demo").arg(site)};
  const auto spinUntil = [](const std::function<bool()>& done, std::chrono::seconds patience) {
    const Clock::time_point giveUp = Clock::now() + patience;
    while (!done() && Clock::now() < giveUp) RunEventLoopFor(std::chrono::milliseconds(1));
    return done();
  };

  StartupMarks::Restart();
  Clock::time_point action = Clock::now();
  double actionCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  auto form = std::make_unique<TMainForm>(commandLine);
  form->OnTerminate = [] {};
  auto* probe = new PaintProbe(*form->view());
  form->view()->scene()->addItem(probe);
  form->show();
  if (start == kContentConnect) {
    if (!spinUntil([&] { return form->StartScreen() != nullptr && !form->StartScreen()->Items().empty(); },
                   std::chrono::seconds(20))) {
      run.Error = "the start screen showed no content";
      return run;
    }
    THomeMenuForm& screen = *form->StartScreen();
    screen.ItemClick(screen.Items().front());
    StartupMarks::Restart();
    action = Clock::now();
    actionCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    screen.DetailsDialog().OnConnect(screen.DetailsDialog());
  }
  std::optional<Clock::time_point> connected, prepared, decoded, framePainted;
  const bool painted = spinUntil(
      [&] {
        const Clock::time_point now = Clock::now();
        if (!connected && form->Connection().IsConnected()) connected = now;
        if (!prepared && form->IsSessionRunning()) prepared = now;
        // The first paint after the first decoded frame reached the display: the display
        // paints black before, and the sample session's bars cover the frame number.
        if (decoded && probe->LastPicture() && *probe->LastPicture() >= *decoded) framePainted = probe->LastPicture();
        if (!decoded) decoded = StartupMarks::At(TStartupStep::FirstFrameDecoded);
        return framePainted.has_value();
      },
      std::chrono::seconds(30));
  const double paintedCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  if (!painted) {
    run.Error = "no frame was painted";
  } else {
    run.ClientCpuMs = (paintedCpu - actionCpu) * 1000;
    run.FirstFrameMs = Milliseconds(*framePainted - action);
    run.ConnectedMs = connected ? Milliseconds(*connected - action) : run.FirstFrameMs;
    run.PreparedMs = prepared ? Milliseconds(*prepared - action) : run.FirstFrameMs;
    run.StepMs = StepDurations(action, *framePainted);
    const std::optional<Clock::time_point> opened = StartupMarks::At(TStartupStep::VideoChannelOpened);
    if (opened && *decoded > *opened) run.KeyFrameMs = Milliseconds(*decoded - *opened);
    // The sessions run one after the other: the last frame 0 sent is this session's.
    const std::map<uint32_t, int64_t> sent = ReadSendTimes(sendTimes);
    const auto firstSent = sent.find(0);
    if (opened && firstSent != sent.end()) {
      run.KeyFrameServerMs = std::clamp(double(firstSent->second - Nanoseconds(*opened)) / 1e6, 0.0, run.KeyFrameMs);
    }
  }
  // The user closes the window: the session ends, then the window.
  form->view()->scene()->removeItem(probe);
  delete probe;
  if (!form->FormCloseQuery()) spinUntil([&] { return !form->Connection().IsConnected(); }, std::chrono::seconds(10));
  form.reset();
  return run;
}

// Arg 0: from the click on a content's Connect on the start screen of the content site's demo
// list; Arg 1: from the program's start with the server's "kyrn://" address. The test server
// plays the sample session with the baseline's stream. Counters (ms, over kProgramRuns starts,
// each a new user): first_frame_p50 / first_frame_p95 from the action to the first frame
// painted, and the medians of the steps on the way (connected, prepared: see TProgramRun);
// first_frame_p95_over_decode is first_frame_p95 over the bare decode of one frame.
void Program(benchmark::State& state) {
  const auto start = TProgramStart(state.range(0));
  QTemporaryDir folder;
  const QString sendTimes = folder.filePath("frame-times");
  testserver::TestServerProcess server({"--frame-times", sendTimes.toStdString(), "--content-site", "--video", "h264", "--width", std::to_string(kWidth),
                                        "--height", std::to_string(kHeight), "--fps", std::to_string(kFps),
                                        "--video-bitrate", std::to_string(kBitrateKbps), "--audio", "aac"});
  if (!server.started() || server.contentSitePort() <= 0) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  std::vector<double> firstFrame, connected, prepared;
  std::vector<std::vector<double>> steps(std::size(kProgramSteps));
  std::vector<double> keyFrame, keyFrameServer, keyFrameClient, clientCpu;
  for (auto _ : state) {
    for (int i = 0; i < kProgramRuns; ++i) {
      const TProgramRun run = RunProgram(start, server, sendTimes);
      if (!run.Error.empty()) {
        state.SkipWithError(run.Error.c_str());
        return;
      }
      firstFrame.push_back(run.FirstFrameMs);
      connected.push_back(run.ConnectedMs);
      prepared.push_back(run.PreparedMs);
      for (size_t step = 0; step < steps.size(); ++step) steps[step].push_back(run.StepMs[step]);
      keyFrame.push_back(run.KeyFrameMs);
      keyFrameServer.push_back(run.KeyFrameServerMs);
      keyFrameClient.push_back(run.KeyFrameMs - run.KeyFrameServerMs);
      clientCpu.push_back(run.ClientCpuMs);
    }
  }
  const double p95 = Percentile(firstFrame, 0.95);
  state.counters["first_frame_p50_ms"] = Percentile(firstFrame, 0.5);
  state.counters["first_frame_p95_ms"] = p95;
  state.counters["first_frame_max_ms"] = Percentile(firstFrame, 1.0);
  state.counters["connected_p50_ms"] = Percentile(connected, 0.5);
  state.counters["prepared_p50_ms"] = Percentile(prepared, 0.5);
  state.counters["first_frame_p95_over_decode"] = g_decodeMs > 0 ? p95 / g_decodeMs : 0;
  state.counters["runs"] = double(firstFrame.size());
  for (size_t step = 0; step < steps.size(); ++step) {
    const std::string name = kProgramSteps[step].Name;
    if (start == kCommandLine && name == "list") continue;
    state.counters[name + "_p50_ms"] = Percentile(steps[step], 0.5);
    state.counters[name + "_p95_ms"] = Percentile(steps[step], 0.95);
  }
  state.counters["key_frame_p50_ms"] = Percentile(keyFrame, 0.5);
  state.counters["key_frame_p95_ms"] = Percentile(keyFrame, 0.95);
  state.counters["key_frame_server_p50_ms"] = Percentile(keyFrameServer, 0.5);
  state.counters["key_frame_server_p95_ms"] = Percentile(keyFrameServer, 0.95);
  state.counters["key_frame_client_p50_ms"] = Percentile(keyFrameClient, 0.5);
  state.counters["key_frame_client_p95_ms"] = Percentile(keyFrameClient, 0.95);
  state.counters["client_cpu_p50_ms"] = Percentile(clientCpu, 0.5);
  state.counters["client_cpu_p95_ms"] = Percentile(clientCpu, 0.95);
}

BENCHMARK(BareDecode)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Program)->Arg(kContentConnect)->Arg(kCommandLine)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareDecodePaced)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Session)
    ->Args({kLiveEncoder, 0})
    ->Args({kPreencodedPaced, 0})
    ->Args({kPreencodedPaced, 1})
    ->Args({kPreencodedPaced, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return KyrnRunQtBenchmarks(argc, argv); }
