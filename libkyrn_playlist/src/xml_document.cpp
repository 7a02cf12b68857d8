#include "xml_document.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kyrn_log.h"
#include "kyrn_playlist.h"
#include "utf8_text.h"

namespace kyrn_playlist_detail {

namespace {

bool is_element_named(mxml_node_t* node, const char* name) {
  if (mxmlGetType(node) != MXML_ELEMENT) return false;
  const char* element = mxmlGetElement(node);
  return element && std::strcmp(element, name) == 0;
}

// Mini-XML loading a file without a top node (which decides what counts as XML here) loses
// nodes it has built but never linked: the first element when its attributes cannot be read,
// and every text that follows a closed root element. A first pass under a holder node, where
// every node hangs below the holder, tells whether the file fails before its end (the real
// pass would then lose the first element too; it fails as well, so it is not run), and the real
// pass keeps the unlinked texts to free them afterwards.
struct ListLoadPassState {
  std::string last_error;
  std::vector<mxml_node_t*> unlinked_texts;
};

thread_local ListLoadPassState* list_load_pass_state = nullptr;

void note_list_load_error(const char* message) {
  if (list_load_pass_state) list_load_pass_state->last_error = message ? message : "";
}

// Keeps the tree Mini-XML builds without a callback (it releases each node after the event
// unless the callback retains it) and notes the texts that have no parent.
void keep_list_load_nodes(mxml_node_t* node, mxml_sax_event_t event, void* data) {
  if (event == MXML_SAX_ELEMENT_OPEN) return;
  mxmlRetain(node);
  if (event == MXML_SAX_DATA && !mxmlGetParent(node))
    static_cast<ListLoadPassState*>(data)->unlinked_texts.push_back(node);
}

// true when the file fails before its end under a holder node; only the check for elements
// left open at the end is allowed to fail.
bool list_file_breaks_early(FILE* file) {
  ListLoadPassState state;
  list_load_pass_state = &state;
  mxmlSetErrorCallback(note_list_load_error);
  mxml_node_t* holder = mxmlNewElement(MXML_NO_PARENT, "holder of the first pass");
  mxml_node_t* tree = mxmlLoadFile(holder, file, MXML_TEXT_CALLBACK);
  mxmlSetErrorCallback(nullptr);
  list_load_pass_state = nullptr;
  mxmlDelete(holder);
  return !tree && state.last_error.rfind("Missing close tag", 0) != 0;
}

mxml_node_t* load_list_tree(FILE* file) {
  if (list_file_breaks_early(file)) return nullptr;
  std::rewind(file);
  ListLoadPassState state;
  mxml_node_t* tree = mxmlSAXLoadFile(nullptr, file, MXML_TEXT_CALLBACK, keep_list_load_nodes,
                                      &state);
  for (mxml_node_t* text : state.unlinked_texts) mxmlDelete(text);
  return tree;
}

}  // namespace

mxml_node_t* find_child_element(mxml_node_t* parent, const char* name) {
  return find_nth_child_element(parent, name, 0);
}

mxml_node_t* find_nth_child_element(mxml_node_t* parent, const char* name, int index) {
  if (!parent || index < 0) return nullptr;
  for (mxml_node_t* node = mxmlGetFirstChild(parent); node; node = mxmlGetNextSibling(node)) {
    if (is_element_named(node, name) && index-- == 0) return node;
  }
  return nullptr;
}

int count_child_elements(mxml_node_t* parent, const char* name) {
  int count = 0;
  if (!parent) return 0;
  for (mxml_node_t* node = mxmlGetFirstChild(parent); node; node = mxmlGetNextSibling(node)) {
    if (is_element_named(node, name)) ++count;
  }
  return count;
}

std::string element_text(mxml_node_t* element) {
  std::string text;
  bool first = true;
  for (mxml_node_t* node = mxmlGetFirstChild(element); node && mxmlGetType(node) == MXML_TEXT;
       node = mxmlGetNextSibling(node)) {
    const char* word = mxmlGetText(node, nullptr);
    if (!first) text += ' ';
    if (word) text += word;
    first = false;
  }
  return text;
}

std::string read_attribute(mxml_node_t* element, const char* name) {
  const char* value = mxmlElementGetAttr(element, name);
  if (!value) return {};
  return utf8_prefix(value, KYRN_PLAYLIST_ATTRIBUTE_SIZE - 1);
}

mxml_node_t* find_item(mxml_node_t* document, const char* root_name, const char* item_name,
                       int index) {
  if (!document) {
    kyrn_log_message(KYRN_LOG_ERROR, "[kyrn_playlist, get_items] Received NULL list.");
    return nullptr;
  }
  mxml_node_t* root = find_child_element(document, root_name);
  if (!root) {
    kyrn_log_message(KYRN_LOG_ERROR, "[kyrn_playlist, get_item] Received NULL parent.");
    return nullptr;
  }
  mxml_node_t* item = find_nth_child_element(root, item_name, index);
  if (!item) {
    kyrn_log_message(KYRN_LOG_ERROR, "[kyrn_playlist, get_item] Cannot retrieve the next item.");
  }
  return item;
}

LoadResult load_document(const char* path, const char* function, mxml_node_t** document,
                         int* open_error) {
  *document = nullptr;
  kyrn_log_message(KYRN_LOG_DEBUG, "[kyrn_playlist, %s] Load %s.", function, printable(path));
  errno = ENOENT;
  FILE* file = path ? std::fopen(path, "r") : nullptr;
  if (!file) {
    if (open_error) *open_error = path ? errno : EINVAL;
    return LoadResult::CannotOpen;
  }
  kyrn_log_message(KYRN_LOG_DEBUG, "[kyrn_playlist, %s] Succeed to open file %s.", function, path);
  mxml_node_t* tree = load_list_tree(file);
  std::fclose(file);
  if (!tree) {
    kyrn_log_message(KYRN_LOG_ERROR, "[kyrn_playlist, %s] Impossible to load %s.", function, path);
    return LoadResult::NotXml;
  }
  // The path is kept by pointer for the caller's sake only; the library never reads it back.
  mxmlSetUserData(tree, const_cast<char*>(path));
  *document = tree;
  return LoadResult::Loaded;
}

}  // namespace kyrn_playlist_detail
