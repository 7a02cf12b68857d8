// Fuzz target of kyrn_http_get's handling of an answer: a download from an address on any host,
// where every connection it makes (a redirect makes another) is answered by a server of this
// process with the input's next record. libcurl's proxy variables name that server, so that an
// address on any host, a redirect's included, reaches it and nothing leaves the machine. A
// download that succeeds must leave its file; one the server answered with another status than
// 200, or never answered, must leave none.
//
// Input: records, each a big-endian uint32 length and an HTTP answer (status line, header fields,
// body).
//
// Seeds (corpus/http): the test server's content site's answers (cut with
// testing/fuzz/ask_test_server.py, as the client's download target's): a contents list, a list that
// is no XML, a thumbnail, a server list, an unknown id (404), a redirect to a thumbnail, and a
// chunked body.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_playback_server.h"
#include "fuzz_records.h"
#include "kyrn_http.h"

namespace {

// The result codes of kyrn_http_get.
constexpr int kDownloaded = 0;
constexpr int kUrlNotOpened = -2;
constexpr int kStatusNotOk = -4;

// Connection n gets record n.
size_t RecordOfConnection(std::string_view, size_t connection) { return connection; }

kyrn_fuzz::PlaybackServer& SiteServer() {
  static kyrn_fuzz::PlaybackServer server(0, RecordOfConnection);
  static const bool proxied = [] {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(server.Port());
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::setenv(name, proxy.c_str(), 1);
    }
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    return true;
  }();
  (void)proxied;
  return server;
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

bool Exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kyrn_fuzz::PlaybackServer& server = SiteServer();
  server.BeginWithRecords(data, size);

  const char* folder = std::getenv("TMPDIR");
  const std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/kyrn_http_fuzz_" +
                           std::to_string(::getpid()) + ".bin";
  std::remove(path.c_str());
  const std::u16string url = u"http://contents.kyrn.example/contents/api.php?cmd=getcontents&id=demo";
  const int result = kyrn_http_get(reinterpret_cast<const kyrn_char*>(url.c_str()),
                                   reinterpret_cast<const kyrn_char*>(Wide(path).c_str()));
  if (result == kDownloaded && !Exists(path)) std::abort();
  if ((result == kStatusNotOk || result == kUrlNotOpened) && Exists(path)) std::abort();
  std::remove(path.c_str());
  server.End();
  return 0;
}
