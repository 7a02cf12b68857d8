#pragma once
// Loader unit of the outside library libkyrn_archive: the table of its 6 entry points. The
// client calls only kyrn_archive_blob_decompress.

#include <kyrn_archive.h>

#include <KyrnLibraryTable.h>

#define KYRN_ARCHIVE_API_FUNCTIONS(X)                                                           \
  X(kyrn_archive_blob_compress) X(kyrn_archive_blob_decompress) X(kyrn_archive_read_file)       \
  X(kyrn_archive_write_file) X(kyrn_archive_blob_to_file) X(kyrn_archive_file_to_blob)

namespace velmora {

struct TKyrnArchiveApi {
  KYRN_LIBRARY_TABLE_BODY(KYRN_ARCHIVE_API_FUNCTIONS)
};
extern TKyrnArchiveApi kyrn_archive_api;

// Loads "libkyrn_archive.so"; throws "Impossible to load the kyrn_archive library." or
// "Function <name> not found in libkyrn_archive.so".
void LoadKyrnArchiveLibrary();
void UnloadKyrnArchiveLibrary();

}  // namespace velmora
