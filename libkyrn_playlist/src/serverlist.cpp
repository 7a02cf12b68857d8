// Server lists: load and read the Kyrnervers document.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kyrn_log.h"
#include "kyrn_playlist.h"
#include "utf8_text.h"
#include "xml_document.h"

using namespace kyrn_playlist_detail;

namespace {

// The root's name is Kyrnervers, not KyrnServers: that is what the list servers send.
constexpr const char* kServerListRoot = "Kyrnervers";
// Only root children named exactly this, case included, count as servers.
constexpr const char* kServerElement = "KyrnServer";

// The list handle is the Mini-XML document node itself, cast back and forth. No separate object
// exists, so freeing the handle frees the tree.
mxml_node_t* serverlist_document(kyrn_serverlist* list) { return reinterpret_cast<mxml_node_t*>(list); }

// A decimal integer as a "%d" scan reads it from the start of text: leading white space, an
// optional sign, digits. No digits, or a value outside int32, give 0.
int32_t read_number(const std::string& text) {
  const char* cursor = text.c_str();
  char* end = nullptr;
  // errno is cleared first so that an ERANGE left by an earlier call does not turn a valid number
  // into 0.
  errno = 0;
  long long value = std::strtoll(cursor, &end, 10);
  // Examples: "  -42abc" gives -42, "abc" gives 0 because no digit is read, and "3000000000" gives
  // 0 because it lies outside int32.
  if (end == cursor || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

// Fills a zeroed record from a KyrnServer element.
void fill_server(kyrn_serverlist_item* item, mxml_node_t* element) {
  // The attribute is already cut to at most 127 bytes by read_attribute. Invalid UTF-8 converts to
  // empty, and the copy always leaves the field NUL-terminated.
  copy_to_field(item->id, KYRN_SERVERLIST_ID_SIZE, to_utf16(read_attribute(element, "id")));
  copy_to_field(item->globalip, KYRN_SERVERLIST_GLOBALIP_SIZE,
                to_utf16(read_attribute(element, "globalip")));
  // A missing attribute reads as "" and so as 0.
  item->globalport = read_number(read_attribute(element, "globalport"));
  item->status = read_number(read_attribute(element, "status"));
  // For a non-zero status, the three load fields keep the zeros the caller put there. Both callers
  // zero the record first.
  if (item->status != 0) return;  // load figures are only meaningful for a running server
  item->clientcount = read_number(read_attribute(element, "clientcount"));
  item->clientmax = read_number(read_attribute(element, "clientmax"));
  item->framecount = read_number(read_attribute(element, "framecount"));
}

// The record comes from calloc, so its fields start at zero; the result is null when the
// allocation fails.
kyrn_serverlist_item* read_server(mxml_node_t* element) {
  auto* item = static_cast<kyrn_serverlist_item*>(std::calloc(1, sizeof(kyrn_serverlist_item)));
  if (item) fill_server(item, element);
  return item;
}

}  // namespace

// Returns 0 when loaded, -1 when the file is not XML and -2 when it cannot be opened. *list
// receives the tree on success and null otherwise.
int kyrn_serverlist_load(kyrn_serverlist** list, const char* path) {
  mxml_node_t* document = nullptr;
  LoadResult result = load_document(path, "kyrn_serverlist_load", &document);
  // Without a place for the handle, the parsed tree is freed at once, so the call only reports
  // whether the file loads.
  if (list) *list = reinterpret_cast<kyrn_serverlist*>(document);
  else mxmlDelete(document);
  // The switch has no default, so an open failure falls through to the log below. load_document
  // has already logged a file that failed to parse.
  switch (result) {
    case LoadResult::Loaded:
      return 0;
    case LoadResult::NotXml:
      return -1;
    case LoadResult::CannotOpen:
      break;
  }
  kyrn_log_message(KYRN_LOG_ERROR, "[kyrn_playlist, kyrn_serverlist_load] Impossible to open %s.",
                   printable(path));
  return -2;
}

// The records handed out by kyrn_serverlist_get_item are separate allocations, so they stay
// readable after the tree is freed.
void kyrn_serverlist_destroy(kyrn_serverlist* list) {
  if (!list) {
    kyrn_log_message(KYRN_LOG_ERROR, "[kyrn_playlist, kyrn_serverlist_destroy] Received NULL list.");
    return;
  }
  mxmlDelete(serverlist_document(list));
}

int kyrn_serverlist_item_count(kyrn_serverlist* list) {
  if (!list) {
    kyrn_log_message(KYRN_LOG_ERROR,
                     "[kyrn_playlist, kyrn_serverlist_item_count] Received NULL list.");
    return -1;
  }
  // A document whose root is not named Kyrnervers finds no root and counts 0, not -1.
  return count_child_elements(find_child_element(serverlist_document(list), kServerListRoot), kServerElement);
}

// Each call walks the root's children from the first, so reading every item by index costs time
// quadratic in the count; kyrn_serverlist_read_items makes one pass. A null list or any
// out-of-range index, negative ones included, gives null.
kyrn_serverlist_item* kyrn_serverlist_get_item(kyrn_serverlist* list, int index) {
  mxml_node_t* element = find_item(serverlist_document(list), kServerListRoot, kServerElement, index);
  kyrn_serverlist_item* item = element ? read_server(element) : nullptr;
  // The same line is logged whether the element was missing or the record could not be allocated.
  // A missing element is also logged by find_item just before.
  if (!item) {
    kyrn_log_message(KYRN_LOG_ERROR, "[kyrn_playlist, kyrn_serverlist_get_item] Cannot retrieve item.");
  }
  return item;
}

// Hands each server to visit in document order, as a record on the stack that is valid only during
// that call. Returns how many records were handed over, the one whose visit asked to stop
// included: with three servers and a stop on the second, it returns 2. A null list or a null
// visitor gives -1.
int kyrn_serverlist_read_items(kyrn_serverlist* list, kyrn_serverlist_item_visitor visit, void* context) {
  if (!list || !visit) {
    kyrn_log_message(KYRN_LOG_ERROR, "[kyrn_playlist, kyrn_serverlist_read_items] Received NULL list.");
    return -1;
  }
  kyrn_serverlist_item item;
  int index = 0;
  mxml_node_t* root = find_child_element(serverlist_document(list), kServerListRoot);
  // A document without a Kyrnervers root runs no loop and returns 0.
  for (mxml_node_t* node = root ? mxmlGetFirstChild(root) : nullptr; node; node = mxmlGetNextSibling(node)) {
    // Text, comments and elements with other names, case variants included, are skipped and take
    // no index.
    if (mxmlGetType(node) != MXML_ELEMENT || std::strcmp(mxmlGetElement(node), kServerElement) != 0) continue;
    // The record is reused. Without this reset, a stopped server would show the load figures of
    // the running server read before it.
    std::memset(&item, 0, sizeof(item));
    fill_server(&item, node);
    // The index is counted before the visitor's answer is checked, so the call that stops the walk
    // is included in the result.
    if (visit(context, index++, &item) != 0) break;
  }
  return index;
}
