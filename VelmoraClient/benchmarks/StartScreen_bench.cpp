// Opening a contents list on the start screen: 100, 2,500 and 25,000 entries. One iteration
// reads the downloaded list file, fills the grid of the "All contents" view and lays out and
// paints the window once. The baseline in the same run is the library parsing the same file
// alone (load and free). Counters:
//   open_us_per_entry     the whole opening, per entry of the list
//   parse_us_per_entry    the baseline, per entry
//   open_over_parse       the two over each other: flat across the sizes when the opening
//                         grows with the list as the parsing does (linearly)
//   items                 the grid's items that exist after the opening (the visible cells)
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

#include <kyrn_toolkit/Control.h>
#include <kyrn_toolkit/ControlView.h>

#include "QtBenchmarkMain.h"
#include "binding/KyrnLibraries.h"
#include "forms/HomeMenuItem.h"
#include "forms/HomeMenuUnit.h"
#include "forms/LocaleKyrnList.h"
#include "localization/LocalizationUnit.h"
#include "settings/SettingsUnit.h"
#include "utils/AppFolders.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

QByteArray ListXml(int entries) {
  QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KyrnContents id=\"b\" title=\"Bench\" author=\"b\">\n";
  for (int n = 0; n < entries; ++n) {
    const QByteArray number = QByteArray::number(n);
    xml += "<KyrnContent id=\"e" + number + "\"><Title>Entry " + number +
           "</Title><Image></Image><Description>Entry " + number +
           " of a long list.</Description><Date>2026-12-14</Date></KyrnContent>\n";
  }
  return xml + "</KyrnContents>\n";
}

void OpenList(benchmark::State& state) {
  const int entries = int(state.range(0));
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  LoadKyrnLibrary();
  LoadKyrnConfLibrary();
  LoadKyrnPlaylistLibrary();
  const QString file = home.path() + "/list.xml";
  {
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(ListXml(entries));
  }
  const QByteArray path = file.toUtf8();
  TLocalization localization(QCoreApplication::applicationDirPath() + "/locale", "en");
  Localization = &localization;
  TVelmoraSettings settings(GetAppDataPath("/user.conf"));
  TLocaleKyrnList history(GetAppDataPath("/history_list.xml"), GetAppDataPath("/Thumbnails/User/History"));
  TLocaleKyrnList favorites(GetAppDataPath("/favorite_list.xml"), GetAppDataPath("/Thumbnails/User/Favorites"));
  kyrn::ui::ControlView view;
  view.resize(1200, 700);
  view.show();
  auto screen = std::make_unique<THomeMenuForm>(favorites, history, settings, localization);

  double openUs = 0, parseUs = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    kyrn_playlist* list = nullptr;
    kyrn_playlist_api.kyrn_playlist_load_list(&list, path.constData(), 0);
    kyrn_playlist_api.kyrn_playlist_destroy_list(list);
    parseUs += Microseconds(Clock::now() - start);

    start = Clock::now();
    screen->OpenListFile(file);
    screen->Embed(view.root());
    kyrn::ui::Control::flushPendingLayouts();
    view.renderToImage();
    openUs += Microseconds(Clock::now() - start);

    state.PauseTiming();
    screen->Detach();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  const double n = double(state.iterations()) * entries;
  state.counters["open_us_per_entry"] = openUs / n;
  state.counters["parse_us_per_entry"] = parseUs / n;
  state.counters["open_over_parse"] = openUs / parseUs;
  state.counters["items"] = double(screen->Items().size());
  screen.reset();
  Localization = nullptr;
}
BENCHMARK(OpenList)->Arg(100)->Arg(2500)->Arg(25000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) { return KyrnRunQtBenchmarks(argc, argv); }
