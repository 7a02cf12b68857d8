#include "session/ServerList.h"

#include <QFile>

#include <algorithm>
#include <memory>

#include "binding/Kyrn_playlist.h"
#include "utils/KyrnBuffers.h"

namespace velmora {

namespace {

struct TServerListDestroy {
  void operator()(kyrn_serverlist* list) const noexcept { kyrn_playlist_api.kyrn_serverlist_destroy(list); }
};
using TServerListPtr = std::unique_ptr<kyrn_serverlist, TServerListDestroy>;

// A fixed wide field of the record, up to its first NUL and never past its end.
template <size_t N>
QString FieldText(const kyrn_char (&field)[N]) {
  const auto end = std::find(field, field + N, kyrn_char(0));
  return QString::fromUtf16(field, static_cast<qsizetype>(end - field));
}

}  // namespace

bool ServerGoesFirst(const TServerEntry& a, const TServerEntry& b) {
  const bool aFailing = a.Status < 0, bFailing = b.Status < 0;
  if (aFailing != bFailing) return bFailing;
  if (aFailing) return false;
  return a.ClientCount < b.ClientCount;
}

std::vector<TServerEntry> LoadServerList(const QString& path) {
  std::vector<TServerEntry> servers;
  kyrn_serverlist* raw = nullptr;
  if (kyrn_playlist_api.kyrn_serverlist_load(&raw, QFile::encodeName(path).constData()) != 0 || raw == nullptr)
    return servers;
  const TServerListPtr list(raw);
  // One pass over the document: a list of any length costs the same per server.
  kyrn_playlist_api.kyrn_serverlist_read_items(
      list.get(),
      [](void* context, int, const kyrn_serverlist_item* item) {
        static_cast<std::vector<TServerEntry>*>(context)->push_back(
            {FieldText(item->globalip), item->globalport, item->status, item->clientcount});
        return 0;
      },
      &servers);
  std::stable_sort(servers.begin(), servers.end(), ServerGoesFirst);
  return servers;
}

}  // namespace velmora
