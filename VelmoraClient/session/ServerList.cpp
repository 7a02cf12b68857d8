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
  const int count = kyrn_playlist_api.kyrn_serverlist_item_count(list.get());
  for (int i = 0; i < count; ++i) {
    const TKyrnBuffer<kyrn_serverlist_item> item(kyrn_playlist_api.kyrn_serverlist_get_item(list.get(), i));
    if (item == nullptr) continue;
    servers.push_back({FieldText(item->globalip), item->globalport, item->status, item->clientcount});
  }
  std::stable_sort(servers.begin(), servers.end(), ServerGoesFirst);
  return servers;
}

}  // namespace velmora
