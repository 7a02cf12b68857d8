#pragma once
// Finding elements, reading texts and attributes, and loading files with Mini-XML.

#include <mxml.h>

#include <string>

namespace kyrn_playlist_detail {

// The first element child of parent named exactly name; null when there is none.
mxml_node_t* find_child_element(mxml_node_t* parent, const char* name);

// The index-th element child of parent named exactly name (from 0); null when there is none.
mxml_node_t* find_nth_child_element(mxml_node_t* parent, const char* name, int index);

// The number of element children of parent named exactly name.
int count_child_elements(mxml_node_t* parent, const char* name);

// The element's leading text nodes joined with one space each ("" when it has none).
std::string element_text(mxml_node_t* element);

// The attribute's UTF-8 text as read through the 128-byte attribute buffer: at most 127 bytes,
// cut at a character boundary; a missing attribute counts as empty.
std::string read_attribute(mxml_node_t* element, const char* name);

// Finds the index-th item element under the document's root with the library's log lines for a
// null document, a missing root and running out of items.
mxml_node_t* find_item(mxml_node_t* document, const char* root_name, const char* item_name,
                       int index);

enum class LoadResult { Loaded, NotXml, CannotOpen };

// Opens and parses path (text kept as whitespace-separated words), attaching path to the tree.
// Logs "Load", "Succeed to open file" and "Impossible to load" under the tag of function;
// the caller logs a file that cannot be opened (open_error, when given, receives its errno).
LoadResult load_document(const char* path, const char* function, mxml_node_t** document,
                         int* open_error = nullptr);

// Writes the document to path with TAB indentation, through a temporary file in the same
// folder that is flushed to the disk and renamed over path. false (path unchanged) when the
// temporary file cannot be made, written completely or renamed.
bool save_document(mxml_node_t* document, const char* path);

// The path as logged (a null path shows as "(null)").
inline const char* printable(const char* path) { return path ? path : "(null)"; }

}  // namespace kyrn_playlist_detail
