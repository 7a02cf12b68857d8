// Fuzz target of the client's HTTP download (TDownloadThread): a contents list fetched from the
// content site with the limits the start screen gives it, where every connection the download
// makes (a redirect makes another) is answered by a server of this process with the input's next
// record. libcurl's proxy variables name that server, so that an address on any host, a
// redirect's included, reaches it and nothing leaves the machine. A download that reports a
// file must have written at most the size cap, under the name it reports.
//
// Input: records, each a big-endian uint32 length and an HTTP answer as the site sends it
// (status line, header fields, body).
//
// Seeds (corpus/download): the test server's content site's answers (cut with
// testing/fuzz/ask_test_server.py): the demo contents list, the list that is no XML, a thumbnail,
// a server list, an unknown id (404).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>

#include "FuzzClient.h"
#include "forms/HomeMenuItem.h"
#include "fuzz_playback_server.h"
#include "fuzz_records.h"
#include "utils/DownloadThread.h"

using namespace velmora;

namespace {

// Connection n gets record n.
size_t RecordOfConnection(std::string_view, size_t connection) { return connection; }

kyrn_fuzz::PlaybackServer& SiteServer() {
  static kyrn_fuzz::PlaybackServer server(0, RecordOfConnection);
  static const bool proxied = [] {
    const QByteArray proxy = "http://127.0.0.1:" + QByteArray::number(server.Port());
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      qputenv(name, proxy);
    }
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    return true;
  }();
  (void)proxied;
  return server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kyrn_fuzz::PlaybackServer& server = SiteServer();
  server.BeginWithRecords(data, size);

  const QString target = FuzzDataHome() + "/contents.xml";
  auto* download = new TDownloadThread("http://contents.velmora.example/contents/api.php?cmd=getcontents&id=demo",
                                       target, true);
  download->SetMaxSize(kMaxListBytes);
  download->SetTimeouts(kSiteConnectTimeoutMs, kSiteTransferTimeoutMs);
  bool notified = false;
  download->OnDownloaded = [&notified](TDownloadThread*) { notified = true; };
  download->start();
  download->wait();
  const bool written = download->Failure == TDownloadFailure::None;
  if (written != notified || written != !download->FileName.isEmpty() || written != (download->StatusCode == 200)) {
    std::abort();
  }
  if (written && QFileInfo(download->FileName).size() > kMaxListBytes) std::abort();
  if (written) QFile::remove(download->FileName);
  // The thread deletes itself once its end has been delivered.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  server.End();
  return 0;
}
