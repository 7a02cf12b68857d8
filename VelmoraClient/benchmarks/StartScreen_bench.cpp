// The start screen's lists and its wait screen, in the shapes the issue of long lists takes.
//
// OpenList/<entries>: a contents list of minimal entries (100,000 of them make 2.7 MB, under
// the 4 MiB cap of a downloaded list) is opened the way a finished download opens it, then
// the view switches to the favourites and back to the contents, as at every return from a
// session. Counters:
//   open_us_per_entry   the whole opening (reading included, wherever it runs), per entry
//   switch_us_per_entry the two view switches, per entry of the list
//   ui_hold_ms          the longest the UI thread was held at once during the opening
//   switch_hold_ms      the longest hold during the view switches
//   items               the grid's items after the opening (the visible cells)
//
// AddHistory/<entries>: a history of one entry less gets one entry more, as at every session
// start, then loses it again, and loses an entry from its middle; up to the lists' most
// entries. Counters:
//   add_ui_ms, remove_ui_ms  the UI thread's processor time for the change itself
//   remove_mid_ui_ms         the same for the entry from the middle
//   settled_ms               until the file on the disk holds the change
//
// ClearList/<entries>: the playlist library clears a list, against a list of 1,000 in the same
// run: ns_per_item (the thread's processor time per entry) and over_1000, near 1 while a clear
// walks the list once. The check in short (--size_ratios) holds that ratio at 16,000 entries.
//
// WaitScreen/<0|1>: the wait screen over the blurred start screen in a 1200 x 760 window for
// three seconds of silence, with the live effects the screens had (0) and as they are (1): cpu_share is the UI thread's processor time over the wall time;
// blur_renderings, the times the start screen's blur was worked out meanwhile.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include <kyrn_toolkit/Control.h>
#include <kyrn_toolkit/ControlView.h>
#include <kyrn_toolkit/controls/Image.h>

#include "QtBenchmarkMain.h"
#include "binding/KyrnLibraries.h"
#include "forms/HomeMenuItem.h"
#include "forms/HomeMenuUnit.h"
#include "userlists/LocaleKyrnList.h"
#include "forms/StillEffect.h"
#include "forms/WaitUnit.h"
#include "localization/LocalizationUnit.h"
#include "settings/SettingsUnit.h"
#include "utils/AppFolders.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A contents list of minimal entries: an id and a title.
QByteArray MinimalListXml(int entries) {
  QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KyrnContents id=\"b\" title=\"Bench\" author=\"b\">\n";
  for (int n = 0; n < entries; ++n) {
    const QByteArray number = QByteArray::number(n);
    xml += "<KyrnContent id=\"" + number + "\"><Title>" + number + "</Title></KyrnContent>\n";
  }
  return xml + "</KyrnContents>\n";
}

void WriteFile(const QString& file, const QByteArray& bytes) {
  QFile out(file);
  out.open(QIODevice::WriteOnly);
  out.write(bytes);
}

// Runs `step` on the UI thread and records how long it held the thread.
struct THoldMeter {
  double Longest = 0;
  double Total = 0;
  void Run(const std::function<void()>& step) {
    const auto start = Clock::now();
    step();
    const double ms = Milliseconds(Clock::now() - start);
    Longest = std::max(Longest, ms);
    Total += ms;
  }
  // Serves the event loop, one pass at a time, until `done`.
  void SpinUntil(const std::function<bool()>& done) {
    while (!done()) {
      Run([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
      if (!done()) QThread::usleep(200);
    }
  }
};

// The program's frame for one benchmark: data folder, libraries, settings, the user's lists.
struct TStartScreenFrame {
  QTemporaryDir home;
  std::unique_ptr<TLocalization> localization;
  std::unique_ptr<TVelmoraSettings> settings;
  std::unique_ptr<TLocaleKyrnList> history, favorites;

  TStartScreenFrame() {
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    LoadKyrnLibrary();
    LoadKyrnConfLibrary();
    LoadKyrnPlaylistLibrary();
    localization = std::make_unique<TLocalization>(QCoreApplication::applicationDirPath() + "/locale", "en");
    Localization = localization.get();
    settings = std::make_unique<TVelmoraSettings>(GetAppDataPath("/user.conf"));
    history = std::make_unique<TLocaleKyrnList>(GetAppDataPath("/history_list.xml"), GetAppDataPath("/Thumbnails/User/History"));
    favorites = std::make_unique<TLocaleKyrnList>(GetAppDataPath("/favorite_list.xml"), GetAppDataPath("/Thumbnails/User/Favorites"));
  }
  ~TStartScreenFrame() {
    history.reset();
    favorites.reset();
    Localization = nullptr;
  }
  std::unique_ptr<THomeMenuForm> NewScreen() {
    return std::make_unique<THomeMenuForm>(*favorites, *history, *settings, *localization);
  }
};

void OpenList(benchmark::State& state) {
  const int entries = int(state.range(0));
  TStartScreenFrame frame;
  const QString file = frame.home.path() + "/list.xml";
  WriteFile(file, MinimalListXml(entries));
  kyrn::ui::ControlView view;
  view.resize(1200, 760);
  view.show();

  double openMs = 0, switchMs = 0, openHold = 0, switchHold = 0;
  double items = 0;
  for (auto _ : state) {
    auto screen = frame.NewScreen();
    THoldMeter open;
    const auto start = Clock::now();
    open.Run([&] { screen->OpenListFile(file); });
    open.SpinUntil([&] { return !screen->IsLoading(); });
    open.Run([&] {
      screen->Embed(view.root());
      kyrn::ui::Control::flushPendingLayouts();
      view.renderToImage();
    });
    openMs += Milliseconds(Clock::now() - start);
    openHold = std::max(openHold, open.Longest);
    items = double(screen->Items().size());

    THoldMeter views;
    const auto switchStart = Clock::now();
    views.Run([&] { screen->FavoritesButtonClick(); });
    views.Run([&] {
      screen->ShowContents();
      kyrn::ui::Control::flushPendingLayouts();
      view.renderToImage();
    });
    switchMs += Milliseconds(Clock::now() - switchStart);
    switchHold = std::max(switchHold, views.Longest);

    state.PauseTiming();
    screen->Detach();
    screen.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  const double n = double(state.iterations()) * entries;
  state.counters["open_us_per_entry"] = openMs * 1000 / n;
  state.counters["switch_us_per_entry"] = switchMs * 1000 / n;
  state.counters["ui_hold_ms"] = openHold;
  state.counters["switch_hold_ms"] = switchHold;
  state.counters["items"] = items;
}
BENCHMARK(OpenList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A list file of `entries` entries, as the program writes them.
QByteArray UserListXml(int entries) {
  QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KyrnContents id=\"\" title=\"\" author=\"\">\n";
  for (int n = 0; n < entries; ++n) {
    const QByteArray number = QByteArray::number(n);
    xml += "\t<KyrnContent id=\"10.0." + number + "\">\n\t\t<Title>Session " + number +
           "</Title>\n\t\t<Image></Image>\n\t\t<Description>A session.</Description>\n\t\t<Copyright></Copyright>\n"
           "\t\t<Date>2026-12-14</Date>\n\t</KyrnContent>\n";
  }
  return xml + "</KyrnContents>\n";
}

// A user list file of `entries` entries in `home`, with the libraries that read it bound.
QString UserListFile(const QTemporaryDir& home, int entries) {
  LoadKyrnLibrary();
  LoadKyrnPlaylistLibrary();
  const QString file = home.path() + "/history_list.xml";
  WriteFile(file, UserListXml(entries));
  return file;
}

void AddHistory(benchmark::State& state) {
  QTemporaryDir home;
  // One entry short of the size, which the added entry makes.
  const QString file = UserListFile(home, int(state.range(0)) - 1);
  TLocaleKyrnList list(file, home.path() + "/Thumbnails");
  list.Count();  // the list is there before the first change
  double addMs = 0, removeMs = 0, removeMidMs = 0, settledMs = 0;
  int middle = int(state.range(0)) / 2;
  // The UI thread's processor time of `change`, in milliseconds.
  auto uiMs = [](const std::function<void()>& change) {
    const double start = ThreadCpuSeconds();
    change();
    return (ThreadCpuSeconds() - start) * 1000;
  };
  for (auto _ : state) {
    const auto start = Clock::now();
    addMs += uiMs([&] { list.Add({"bench", "Bench session", "", "", "", "2026-12-15"}); });
    removeMs += uiMs([&] { list.RemoveById("bench"); });
    list.Flush();
    settledMs += Milliseconds(Clock::now() - start);
    const QString midId = "10.0." + QString::number(middle++);
    removeMidMs += uiMs([&] { list.RemoveById(midId); });
    list.Flush();
  }
  const double n = double(state.iterations());
  state.counters["add_ui_ms"] = addMs / n;
  state.counters["remove_ui_ms"] = removeMs / n;
  state.counters["remove_mid_ui_ms"] = removeMidMs / n;
  state.counters["settled_ms"] = settledMs / n;
}
BENCHMARK(AddHistory)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Processor nanoseconds per entry of clearing a list of `entries` entries.
double ClearNsPerEntry(uint32_t entries) {
  QTemporaryDir home;
  const QByteArray path = UserListFile(home, int(entries)).toUtf8();
  kyrn_playlist* list = nullptr;
  kyrn_playlist_api.kyrn_playlist_load_list(&list, path.constData(), 0);
  const double start = kyrn_bench::ThreadNs();
  kyrn_playlist_api.kyrn_playlist_clear(list);
  const double spent = kyrn_bench::ThreadNs() - start;
  kyrn_playlist_api.kyrn_playlist_destroy_list(list);
  return spent / entries;
}

void ClearList(benchmark::State& state) { kyrn_bench::RunAgainstBaseline(state, 1000, &ClearNsPerEntry); }
BENCHMARK(ClearList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
KYRN_SIZE_RATIO_CHECK(PlaylistClear, &ClearNsPerEntry);

// Serves the event loop for `ms` milliseconds, sleeping while there is nothing to do.
void ServeEvents(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Arg 0: the live effects the screens had (a blur worked at every paint on the start screen,
// a shadow over the whole wait screen, a glow on its logo); arg 1: the screens as they are.
void WaitScreen(benchmark::State& state) {
  const bool liveEffects = state.range(0) == 0;
  TStartScreenFrame frame;
  const QString file = frame.home.path() + "/list.xml";
  WriteFile(file, MinimalListXml(60));
  kyrn::ui::ControlView view;
  view.resize(1200, 760);
  view.show();
  auto screen = frame.NewScreen();
  screen->OpenListFile(file);
  while (screen->IsLoading()) ServeEvents(10);
  screen->Embed(view.root());
  TWaitForm wait;
  screen->SetBlur(true);
  if (liveEffects) {
    kyrn::ui::EffectParams blur;
    blur.type = kyrn::ui::EffectType::GaussianBlur;
    blur.blurAmount = 0.3f;
    screen->BlurLayout->setVisualEffect(blur);
    wait.MainLayout->setVisualEffect(ShadowEffect(10, 90, 0.8f, 0.6f));
    wait.Image->setVisualEffect(GlowEffect(0.4f, 0xFF000000, 1));
  }
  wait.ShowIn(view.root());
  wait.SetCancellable(true);
  double share = 0;
  for (auto _ : state) {
    ServeEvents(1000);  // settled
    const double cpuStart = ThreadCpuSeconds();
    const auto start = Clock::now();
    ServeEvents(3000);
    share = (ThreadCpuSeconds() - cpuStart) / (Milliseconds(Clock::now() - start) / 1000);
  }
  state.counters["cpu_share"] = share;
  if (const auto* blur = dynamic_cast<const TStillEffect*>(screen->BlurLayout->graphicsEffect()))
    state.counters["blur_renderings"] = blur->Renderings();
  wait.HideLayout();
  screen->Detach();
}
BENCHMARK(WaitScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return KyrnRunQtBenchmarks(argc, argv); }
