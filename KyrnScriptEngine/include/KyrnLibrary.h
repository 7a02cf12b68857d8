#pragma once
// The package's own binding of libkyrn: a table of its 52 entry points, filled by name.

#include <stdexcept>

#include <kyrn.h>

#include "KyrnLibraryTable.h"
#include "KyrnScriptExport.h"

// X-macro of the table, in binding order.
#define KYRN_API_FUNCTIONS(X)                                                                   \
  X(kyrn_description) X(kyrn_copyright) X(kyrn_compilation) X(kyrn_major_version)              \
  X(kyrn_minor_version) X(kyrn_blob_create) X(kyrn_blob_destroy) X(kyrn_blob_open)             \
  X(kyrn_blob_close) X(kyrn_blob_clear) X(kyrn_blob_get_pointer) X(kyrn_blob_get_size)         \
  X(kyrn_blob_get_position) X(kyrn_blob_get_remaining) X(kyrn_blob_seek)                       \
  X(kyrn_blob_write_direct) X(kyrn_blob_append_blob_data) X(kyrn_blob_read_int8)               \
  X(kyrn_blob_write_int8) X(kyrn_blob_read_int16) X(kyrn_blob_write_int16)                     \
  X(kyrn_blob_read_int32) X(kyrn_blob_write_int32) X(kyrn_blob_read_int64)                     \
  X(kyrn_blob_write_int64) X(kyrn_blob_read_uint8) X(kyrn_blob_write_uint8)                    \
  X(kyrn_blob_read_uint16) X(kyrn_blob_write_uint16) X(kyrn_blob_read_uint32)                  \
  X(kyrn_blob_write_uint32) X(kyrn_blob_read_uint64) X(kyrn_blob_write_uint64)                 \
  X(kyrn_blob_read_float) X(kyrn_blob_write_float) X(kyrn_blob_read_binary)                    \
  X(kyrn_blob_write_binary) X(kyrn_blob_read_string) X(kyrn_blob_write_string)                 \
  X(kyrn_blob_read_ansistring) X(kyrn_blob_write_ansistring) X(kyrn_blob_read_date)            \
  X(kyrn_blob_write_date) X(kyrn_blob_read_time) X(kyrn_blob_write_time)                       \
  X(kyrn_blob_read_utime) X(kyrn_blob_write_utime) X(kyrn_blob_read_datetime)                  \
  X(kyrn_blob_write_datetime) X(kyrn_blob_read_file) X(kyrn_blob_write_file) X(kyrn_free)

struct TKyrnApi {
  KYRN_LIBRARY_TABLE_BODY(KYRN_API_FUNCTIONS)
};

// Empty until LoadKyrnLibrary fills it; DataBlob and File call libkyrn only through it.
KYRN_SCRIPT_EXPORT extern TKyrnApi kyrn_api;

// Loads "libkyrn.so" and binds the table in order. Throws TKyrnLibraryError with
// "Impossible to load the kyrn library." or "Function <name> not found in libkyrn.so"; the
// entries bound before a missing one stay bound. Loading again after success does nothing.
KYRN_SCRIPT_EXPORT void LoadKyrnLibrary();
// Frees the library when loaded and forgets it (the table is emptied).
KYRN_SCRIPT_EXPORT void UnloadKyrnLibrary();
// True when the table is filled. The package binds it at load time; a unit that needs it and
// finds it empty calls KyrnEnsureLibrary(), which throws as LoadKyrnLibrary does.
KYRN_SCRIPT_EXPORT bool KyrnLibraryLoaded();
KYRN_SCRIPT_EXPORT void KyrnEnsureLibrary();

// The error of the package's library loaders (this one and LoadKyrnGraphicsLibrary).
class KYRN_SCRIPT_EXPORT TKyrnLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
