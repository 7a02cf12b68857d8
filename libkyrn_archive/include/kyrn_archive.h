#pragma once
/* libkyrn_archive: compressed archives of byte strings, built on zlib.
 *
 * An archive is the 4 bytes "KYZ1", the uncompressed size as a big-endian uint64, then one
 * zlib stream holding exactly that many bytes. Nothing may follow the stream. The stated size
 * is at most KYRN_ARCHIVE_MAX_SIZE; larger contents are refused on both sides, so an archive
 * can never make the reader allocate more than that.
 *
 * Blobs handed out are new kyrn_blob records of libkyrn (position 0), owned by the caller and
 * freed with kyrn_blob_destroy; buffers handed out are freed with kyrn_free. Paths are UTF-8.
 * Results: 0 for success, a negative KYRN_ARCHIVE_ERROR_* otherwise; on failure no output
 * is stored and no file is left half written. Every function may be called from any thread. */

#include "kyrn_blob.h"
#include "kyrn_common.h"

#define KYRN_ARCHIVE_MAGIC "KYZ1"
#define KYRN_ARCHIVE_HEADER_SIZE 12                   /* magic and stated size */
#define KYRN_ARCHIVE_MAX_SIZE (256ull * 1024 * 1024)  /* uncompressed bytes */

#define KYRN_ARCHIVE_OK 0
#define KYRN_ARCHIVE_ERROR_ARGUMENT (-1)  /* a null pointer, or data null with a length */
#define KYRN_ARCHIVE_ERROR_HEADER (-2)    /* shorter than the header, or not "KYZ1" */
#define KYRN_ARCHIVE_ERROR_TOO_LARGE (-3) /* content or archive over the size limit */
#define KYRN_ARCHIVE_ERROR_DATA (-4)      /* damaged stream, content longer or shorter than
                                             stated (or more than the stream can hold), or
                                             bytes behind the stream */
#define KYRN_ARCHIVE_ERROR_MEMORY (-5)
#define KYRN_ARCHIVE_ERROR_FILE (-6)      /* the file cannot be read or written */

/* Archives the length bytes at data into a new blob. data may be null when length is 0. */
KYRN_API int kyrn_archive_blob_compress(kyrn_blob** archive_out, const void* data,
                                        uint64_t length);

/* Unpacks the archive of length bytes at data into a new blob holding the content. */
KYRN_API int kyrn_archive_blob_decompress(kyrn_blob** content_out, const void* data,
                                          uint64_t length);

/* Reads the archive file at path and hands out its content as a new buffer (null for an
 * empty content) and its length. */
KYRN_API int kyrn_archive_read_file(const char* path, uint8_t** data_out, uint64_t* length_out);

/* Writes the length bytes at data as an archive file at path (created or replaced). */
KYRN_API int kyrn_archive_write_file(const char* path, const void* data, uint64_t length);

/* Writes the whole content of blob (whatever its position) as an archive file at path. */
KYRN_API int kyrn_archive_blob_to_file(const kyrn_blob* blob, const char* path);

/* Reads the archive file at path into a new blob holding its content. */
KYRN_API int kyrn_archive_file_to_blob(kyrn_blob** content_out, const char* path);
