#include <cstdio>
#include <string>

#include "xml_document.h"

namespace kyrn_playlist_detail {

namespace {

// Indentation of the save in progress on this thread: a line break and one TAB per level.
// Mini-XML's whitespace callback takes no user pointer, so it lives here; thread-local, and
// started afresh by each save, so saves on different threads do not disturb each other.
thread_local std::string t_indentation;

constexpr std::size_t kMaxIndentation = 256;  // the line break and at most 255 TABs

const char* playlist_whitespace_cb(mxml_node_t* node, int where) {
  switch (where) {
    case MXML_WS_AFTER_OPEN:
      if (t_indentation.size() < kMaxIndentation) t_indentation += '\t';
      return t_indentation.c_str();
    case MXML_WS_BEFORE_CLOSE:
      if (t_indentation.size() > 1) t_indentation.pop_back();
      return t_indentation.c_str();
    case MXML_WS_AFTER_CLOSE:
      return mxmlGetNextSibling(node) ? t_indentation.c_str() : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

bool save_document(mxml_node_t* document, const char* path) {
  FILE* file = path ? std::fopen(path, "w") : nullptr;
  if (!file) return false;
  t_indentation.assign(1, '\n');
  bool written = mxmlSaveFile(document, file, playlist_whitespace_cb) == 0;
  written = (std::fclose(file) == 0) && written;
  return written;
}

}  // namespace kyrn_playlist_detail
