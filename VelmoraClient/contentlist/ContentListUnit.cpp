#include "ContentListUnit.h"

#include "utils/ClientError.h"
#include "utils/KyrnBuffers.h"

namespace velmora {

TContentList::TContentList(TCommandHandler& commands, std::span<const TContentListRow> rows) : m_rows(rows) {
  for (const TContentListRow& row : m_rows) m_lists[size_t(row.Slot)] = row.Create(commands, *this);
}

TContentList::~TContentList() {
  for (const TContentListRow& row : m_rows) m_lists[size_t(row.Slot)].reset();
  m_items.clear();
  m_previous.clear();
}

void TContentList::Register(TKyrnScriptInstance& instance) {
  for (const TContentListRow& row : m_rows) {
    row.Register(instance);
    if (row.RegisterEvents != nullptr && List(row.Slot) != nullptr) row.RegisterEvents(instance, *List(row.Slot));
  }
}

size_t TContentList::KeptFor(const TKyrnList& list) const {
  const auto kept = m_items.find(&list);
  return kept != m_items.end() ? kept->second.size() : 0;
}

void TContentList::ParseList(TKyrnList& list, kyrn_blob* reply, const QString& error,
                             const std::function<std::unique_ptr<TProjectContent>(kyrn_blob*)>& readItem) {
  list.ScriptClear();
  // The previous reply's items stay one reply more; those of the reply before it go.
  m_previous[&list] = std::move(m_items[&list]);
  m_items[&list].clear();
  int32_t count = 0;
  if (kyrn_api.kyrn_blob_read_int32(reply, &count) != 0 || count > kMaxReplyItems) throw TClientError(error);
  // Each item is read before it is kept: a count larger than the reply fails at the first
  // missing item and allocates nothing for the rest.
  // An item that took no byte (names can read empty without one) ends the list.
  for (int32_t i = 0; i < count; ++i) {
    const uint64_t before = kyrn_api.kyrn_blob_get_position(reply);
    list.ScriptAdd(Adopt(list, readItem(reply)));
    if (kyrn_api.kyrn_blob_get_position(reply) == before) break;
  }
}

}  // namespace velmora
