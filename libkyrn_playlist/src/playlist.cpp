// Playlists: load, save, read and change the KyrnContents document.

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kyrn_log.h"
#include "kyrn_playlist.h"
#include "kyrn_string.h"
#include "thumbnail_folder.h"
#include "utf8_text.h"
#include "xml_document.h"

using namespace kyrn_playlist_detail;

namespace {

constexpr const char* kRootElement = "KyrnContents";
constexpr const char* kItemElement = "KyrnContent";

// The text fields of an item, in the order they are written.
struct TextField {
  const char* element;
  std::size_t offset;
  std::size_t capacity;
};

// The order here is the order the elements are written. It also fixes the index of each text in
// kyrn_playlist_add_item2's and kyrn_playlist_add_item's arrays, so entries must not be reordered
// apart from those arrays.
constexpr TextField kTextFields[] = {
    {"Title", offsetof(kyrn_playlist_item, Title), KYRN_PLAYLIST_TITLE_SIZE},
    {"Image", offsetof(kyrn_playlist_item, Image), KYRN_PLAYLIST_IMAGE_SIZE},
    {"Description", offsetof(kyrn_playlist_item, Description), KYRN_PLAYLIST_DESCRIPTION_SIZE},
    {"Copyright", offsetof(kyrn_playlist_item, Copyright), KYRN_PLAYLIST_COPYRIGHT_SIZE},
    {"Date", offsetof(kyrn_playlist_item, Date), KYRN_PLAYLIST_DATE_SIZE},
};

// Finds the field by adding its byte offset to the record's address, so one table serves all five
// fields.
kyrn_char* field_of(kyrn_playlist_item* item, const TextField& field) {
  return reinterpret_cast<kyrn_char*>(reinterpret_cast<char*>(item) + field.offset);
}

const kyrn_char* field_of(const kyrn_playlist_item* item, const TextField& field) {
  return reinterpret_cast<const kyrn_char*>(reinterpret_cast<const char*>(item) + field.offset);
}

// Returns null for any child element not in the table, so unknown children of an item are ignored
// when reading.
const TextField* text_field_named(const char* element) {
  for (const TextField& field : kTextFields) {
    if (std::strcmp(field.element, element) == 0) return &field;
  }
  return nullptr;
}

// A kyrn_playlist handle is the mxml document node itself, cast; no wrapper struct exists.
mxml_node_t* document_of(kyrn_playlist* list) { return reinterpret_cast<mxml_node_t*>(list); }

// Null when the document has no KyrnContents element, which callers turn into -2 or a count of 0.
mxml_node_t* root_of(kyrn_playlist* list) {
  return find_child_element(document_of(list), kRootElement);
}

// The trimmed text of an item's child element as the record holds it before the cut.
std::u16string child_text(mxml_node_t* child) {
  return trim_blanks(to_utf16(element_text(child)));
}

// The record must already be zero-filled, because missing elements leave their fields untouched.
// When an element appears twice, the later one overwrites the earlier one.
void fill_item(kyrn_playlist_item* item, mxml_node_t* element) {
  copy_to_field(item->id, KYRN_PLAYLIST_ID_SIZE, to_utf16(read_attribute(element, "id")));
  for (mxml_node_t* child = mxmlGetFirstChild(element); child; child = mxmlGetNextSibling(child)) {
    if (mxmlGetType(child) != MXML_ELEMENT) continue;
    const TextField* field = text_field_named(mxmlGetElement(child));
    if (field) copy_to_field(field_of(item, *field), field->capacity, child_text(child));
  }
}

kyrn_playlist_item* read_item(mxml_node_t* element) {
  // calloc gives the zero-filled record that fill_item needs.
  auto* item = static_cast<kyrn_playlist_item*>(std::calloc(1, sizeof(kyrn_playlist_item)));
  if (item) fill_item(item, element);
  return item;
}

// The full image path of an item (the last Image element wins, as when reading the record).
std::string image_path(mxml_node_t* element) {
  std::u16string path;
  for (mxml_node_t* child = mxmlGetFirstChild(element); child; child = mxmlGetNextSibling(child)) {
    if (mxmlGetType(child) == MXML_ELEMENT && std::strcmp(mxmlGetElement(child), "Image") == 0) {
      path = child_text(child);
    }
  }
  return to_utf8(path.c_str());
}

// Index of the first item whose id attribute equals id exactly (a missing attribute is empty).
int index_of_id(mxml_node_t* root, const std::string& id) {
  int index = 0;
  for (mxml_node_t* item = find_child_element(root, kItemElement); item;
       item = mxmlGetNextSibling(item)) {
    if (mxmlGetType(item) != MXML_ELEMENT || std::strcmp(mxmlGetElement(item), kItemElement) != 0)
      continue;
    const char* item_id = mxmlElementGetAttr(item, "id");
    // A missing attribute compares as empty, so an empty id matches the first item that has no id
    // attribute.
    if (id == (item_id ? item_id : "")) return index;
    ++index;
  }
  return -1;
}

// A null text still creates the element, leaving it empty.
void append_text_element(mxml_node_t* item, const char* name, const kyrn_char* text) {
  mxml_node_t* element = mxmlNewElement(item, name);
  if (text) mxmlNewText(element, 0, xml_safe(to_utf8(text)).c_str());
}

}  // namespace

void kyrn_playlist_create_list(kyrn_playlist** list, const char* id, const char* title,
                               const char* author, const char* path) {
  kyrn_log_message(KYRN_LOG_DEBUG, "[kyrn_playlist, kyrn_playlist_create_list] Create list [%s].",
                   printable(title));
  // With nowhere to store the document, nothing is built.
  if (!list) return;
  mxml_node_t* document = mxmlNewXML("1.0");
  mxml_node_t* root = mxmlNewElement(document, kRootElement);
  mxmlElementSetAttr(root, "id", xml_safe(id ? id : "").c_str());
  mxmlElementSetAttr(root, "title", xml_safe(title ? title : "").c_str());
  mxmlElementSetAttr(root, "author", xml_safe(author ? author : "").c_str());
  // The path is kept by pointer for the caller's sake only; the library never reads it back.
  mxmlSetUserData(document, const_cast<char*>(path));
  *list = reinterpret_cast<kyrn_playlist*>(document);
}

int kyrn_playlist_load_list(kyrn_playlist** list, const char* path, int create) {
  mxml_node_t* document = nullptr;
  int open_error = 0;
  LoadResult result = load_document(path, "kyrn_playlist_load_list", &document, &open_error);
  // When list is null the loaded document is freed at once, and the result code still tells
  // whether the file loaded.
  if (list) *list = reinterpret_cast<kyrn_playlist*>(document);
  else mxmlDelete(document);
  if (result == LoadResult::Loaded) return 0;
  if (result == LoadResult::NotXml) return -1;

  // Without create, every open failure is -2, whatever its cause.
  if (!create) {
    kyrn_log_message(KYRN_LOG_ERROR, "[kyrn_playlist, kyrn_playlist_load_list] Impossible to open %s.",
                     printable(path));
    return -2;
  }
  // Only a missing file is created: one that exists but cannot be read is never overwritten.
  if (path && open_error == ENOENT) {
    kyrn_log_message(KYRN_LOG_DEBUG,
                     "[kyrn_playlist, kyrn_playlist_load_list]Impossible to open %s. Creating a new one.",
                     path);
    kyrn_playlist* empty_list = nullptr;
    // The blank file is saved and then loaded again. If saving fails, the reload fails too and the
    // call returns -3.
    kyrn_playlist_create_list(&empty_list, "", "", "", path);
    kyrn_playlist_save_list(empty_list, path);
    kyrn_playlist_destroy_list(empty_list);
    // The reload passes create 0, so the recursion goes at most one level deep.
    if (kyrn_playlist_load_list(list, path, 0) == 0) return 1;
  }
  kyrn_log_message(KYRN_LOG_ERROR,
                   "[kyrn_playlist, kyrn_playlist_load_list] Impossible to open or create %s.",
                   printable(path));
  return -3;
}

int kyrn_playlist_save_list(kyrn_playlist* list, const char* path) {
  if (!list) {
    kyrn_log_message(KYRN_LOG_DEBUG, "[kyrn_playlist, kyrn_playlist_save_list] Recieved NULL list.");
    return -1;
  }
  kyrn_log_message(KYRN_LOG_DEBUG, "[kyrn_playlist, kyrn_playlist_save_list] Save list to %s.",
                   printable(path));
  if (!save_document(document_of(list), path)) {
    kyrn_log_message(KYRN_LOG_ERROR,
                     "[kyrn_playlist, kyrn_playlist_save_list] Impossible to Save list to %s.",
                     printable(path));
    return -2;
  }
  kyrn_log_message(KYRN_LOG_DEBUG, "[kyrn_playlist, kyrn_playlist_save_list] Succeed.");
  return 0;
}

void kyrn_playlist_destroy_list(kyrn_playlist* list) {
  if (!list) {
    kyrn_log_message(KYRN_LOG_ERROR,
                     "[kyrn_playlist, kyrn_playlist_destroy_list] Received NULL list.");
    return;
  }
  // Releases the thumbnail folder set for this list before the document it belongs to is freed.
  forget_thumbnail_folder(list);
  mxmlDelete(document_of(list));
}

int kyrn_playlist_set_thumbnail_folder(kyrn_playlist* list, const char* folder) {
  if (!list) {
    kyrn_log_message(KYRN_LOG_ERROR,
                     "[kyrn_playlist, kyrn_playlist_set_thumbnail_folder] Received NULL list.");
    return -1;
  }
  set_thumbnail_folder(list, folder);
  return 0;
}

int kyrn_playlist_get_list_title(kyrn_playlist* list, kyrn_char** title) {
  if (!list) {
    kyrn_log_message(KYRN_LOG_ERROR,
                     "[kyrn_playlist, kyrn_playlist_get_list_title] Received NULL list.");
    return -1;
  }
  mxml_node_t* root = root_of(list);
  if (!root) return -2;
  // The root is checked first, so a null title with no root gives -2, not -1.
  if (!title) return -1;
  // copy_string reallocates *title in place; any failure there becomes -1.
  return copy_string(title, to_utf16(read_attribute(root, "title")).c_str()) == 0 ? 0 : -1;
}

int kyrn_playlist_set_list_title(kyrn_playlist* list, const kyrn_char* title) {
  if (!list) {
    kyrn_log_message(KYRN_LOG_ERROR,
                     "[kyrn_playlist, kyrn_playlist_set_list_title] Received NULL list.");
    return -1;
  }
  mxml_node_t* root = root_of(list);
  if (!root) return -2;
  // A null title leaves the attribute as it is and still returns 0.
  if (title) mxmlElementSetAttr(root, "title", xml_safe(to_utf8(title)).c_str());
  return 0;
}

int kyrn_playlist_item_count(kyrn_playlist* list) {
  if (!list) {
    kyrn_log_message(KYRN_LOG_ERROR, "[kyrn_playlist, kyrn_playlist_item_count] Received NULL list.");
    return -1;
  }
  return count_child_elements(root_of(list), kItemElement);
}

kyrn_playlist_item* kyrn_playlist_get_item(kyrn_playlist* list, int index) {
  // Returns null both for an index out of range and when allocating the record fails; both are
  // logged the same way.
  mxml_node_t* element = find_item(document_of(list), kRootElement, kItemElement, index);
  kyrn_playlist_item* item = element ? read_item(element) : nullptr;
  if (!item) {
    kyrn_log_message(KYRN_LOG_ERROR, "[kyrn_playlist, kyrn_playlist_get_item] Cannot retrieve item.");
  }
  return item;
}

int kyrn_playlist_read_items(kyrn_playlist* list, kyrn_playlist_item_visitor visit, void* context) {
  if (!list || !visit) {
    kyrn_log_message(KYRN_LOG_ERROR, "[kyrn_playlist, kyrn_playlist_read_items] Received NULL list.");
    return -1;
  }
  // malloc is enough because the record is cleared before each item.
  kyrn_playlist_item* item = static_cast<kyrn_playlist_item*>(std::malloc(sizeof(kyrn_playlist_item)));
  if (!item) return -1;
  int index = 0;
  mxml_node_t* root = root_of(list);
  for (mxml_node_t* node = root ? mxmlGetFirstChild(root) : nullptr; node; node = mxmlGetNextSibling(node)) {
    if (mxmlGetType(node) != MXML_ELEMENT || std::strcmp(mxmlGetElement(node), kItemElement) != 0) continue;
    // Clearing for each item keeps text from a longer earlier field from showing up in a later
    // item.
    std::memset(item, 0, sizeof(*item));
    fill_item(item, node);
    // The index is counted before the stop check, so the item that stops the walk is included.
    // Stopping at the third item returns 3.
    if (visit(context, index++, item) != 0) break;
  }
  std::free(item);
  return index;
}

int kyrn_playlist_add_item2(kyrn_playlist* list, const kyrn_char* id, const kyrn_char* title,
                            const kyrn_char* image, const kyrn_char* description,
                            const kyrn_char* copyright, const kyrn_char* date) {
  if (!list) {
    kyrn_log_message(KYRN_LOG_ERROR, "[kyrn_playlist, kyrn_playlist_add_item2] Received NULL list.");
    return -1;
  }
  if (!root_of(list)) {
    kyrn_log_message(KYRN_LOG_ERROR, "[kyrn_playlist, kyrn_playlist_add_item2] Received NULL parent.");
    return -2;
  }
  std::string id_text = xml_safe(to_utf8(id));
  if (id) {
    // The old item is removed before the new one is appended, so a replaced id moves to the end:
    // adding B to A,B,C gives A,C,B. Its image file goes as well.
    int existing = index_of_id(root_of(list), id_text);
    if (existing >= 0) kyrn_playlist_remove_item(list, existing);
  }
  mxml_node_t* item = mxmlNewElement(root_of(list), kItemElement);
  if (id) mxmlElementSetAttr(item, "id", id_text.c_str());
  const kyrn_char* texts[] = {title, image, description, copyright, date};
  // texts[] follows the order of kTextFields.
  for (std::size_t i = 0; i < std::size(kTextFields); ++i) {
    append_text_element(item, kTextFields[i].element, texts[i]);
  }
  return 0;
}

int kyrn_playlist_add_item(kyrn_playlist* list, const kyrn_playlist_item* item) {
  // A null list is handed on so kyrn_playlist_add_item2 logs it and returns -1.
  if (!list) return kyrn_playlist_add_item2(list, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr);
  if (!item) return -1;
  // field_text stops at the capacity, so a field without a terminator is read only up to its
  // array's end.
  std::u16string id = field_text(item->id, KYRN_PLAYLIST_ID_SIZE);
  std::u16string texts[std::size(kTextFields)];
  for (std::size_t i = 0; i < std::size(kTextFields); ++i) {
    texts[i] = field_text(field_of(item, kTextFields[i]), kTextFields[i].capacity);
  }
  return kyrn_playlist_add_item2(list, id.c_str(), texts[0].c_str(), texts[1].c_str(),
                                 texts[2].c_str(), texts[3].c_str(), texts[4].c_str());
}

int kyrn_playlist_remove_item(kyrn_playlist* list, int index) {
  // Fetching the record checks that the index exists (and logs when it does not); the record
  // itself is freed right away.
  kyrn_playlist_item* item = kyrn_playlist_get_item(list, index);
  if (!item) {
    kyrn_log_message(KYRN_LOG_ERROR,
                     "[kyrn_playlist, kyrn_playlist_remove_item] Cannot retrieve item.");
    return -1;
  }
  kyrn_free(item);
  // Uses the same counting of KyrnContent elements as kyrn_playlist_get_item, so it finds the
  // element just checked.
  mxml_node_t* element = find_nth_child_element(root_of(list), kItemElement, index);
  // The image path comes from the element, so the file is deleted before the element is.
  delete_thumbnail(list, image_path(element));
  mxmlDelete(element);
  kyrn_log_message(KYRN_LOG_DEBUG, "[kyrn_playlist, kyrn_playlist_remove_item] Item %d deleted.",
                   index);
  return 0;
}

int kyrn_playlist_clear(kyrn_playlist* list) {
  if (!list) {
    kyrn_log_message(KYRN_LOG_ERROR, "[kyrn_playlist, kyrn_playlist_clear] Received NULL list.");
    return -1;
  }
  // One walk over the root's children: each item's image goes, then the item itself.
  mxml_node_t* root = root_of(list);
  int removed = 0;
  mxml_node_t* node = root ? mxmlGetFirstChild(root) : nullptr;
  while (node) {
    // The next sibling is taken before mxmlDelete, because the node's links are gone once it is
    // deleted.
    mxml_node_t* next = mxmlGetNextSibling(node);
    if (mxmlGetType(node) == MXML_ELEMENT && std::strcmp(mxmlGetElement(node), kItemElement) == 0) {
      // Every removed item gets the same thumbnail folder check as kyrn_playlist_remove_item.
      delete_thumbnail(list, image_path(node));
      mxmlDelete(node);
      ++removed;
    }
    node = next;
  }
  kyrn_log_message(KYRN_LOG_DEBUG, "[kyrn_playlist, kyrn_playlist_clear] %d items deleted.", removed);
  return 0;
}
