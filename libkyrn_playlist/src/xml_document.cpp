#include "xml_document.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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
  mxml_node_t* tree = mxmlLoadFile(nullptr, file, MXML_TEXT_CALLBACK);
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
