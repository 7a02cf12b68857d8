#pragma once
/* libkyrn_conf: key/value configuration files.
 *
 * A file is UTF-8 text, one entry per line: a key, a TAB or space, and the value. Comments run
 * from "#" or ";" to the end of the line, so a value never holds either. Trailing blanks are
 * dropped, "\n" in a value stands for a line feed, keys compare exactly (case included), and
 * a duplicate key is kept as a second entry (lookups find the first). Lines are read whole
 * whatever their length; a CR before the LF is dropped.
 *
 * String outputs reallocate the caller's pointer in place: it must hold null or a string of
 * the kyrn library family, and the caller frees the result with kyrn_free. Strings passed in
 * are never taken over. */

#include "kyrn_common.h"

typedef struct kyrn_conf kyrn_conf;

/* Loads every entry of the file at path, in file order, into a new *conf_out.
 * 0; -1 when the file cannot be opened; -2 when memory runs out. On failure *conf_out is
 * left untouched. */
KYRN_API int kyrn_conf_load(kyrn_conf** conf_out, const char* path);

/* Frees the record and everything it holds. Null is ignored. */
KYRN_API void kyrn_conf_unload(kyrn_conf* conf);

/* *out becomes a copy of the value of the first entry whose key equals key, else of
 * default_value (also when conf is null). 0; -1 when memory runs out. */
KYRN_API int kyrn_conf_get_string(const kyrn_conf* conf, kyrn_char** out, const kyrn_char* key,
                                  const kyrn_char* default_value);

/* As kyrn_conf_get_string, with the value converted to NUL-terminated UTF-8 and a UTF-8
 * default. 0; -1 when memory runs out. */
KYRN_API int kyrn_conf_get_ansistring(const kyrn_conf* conf, char** out, const kyrn_char* key,
                                      const char* default_value);

/* The value of the first entry whose key equals key, read as a decimal integer the way atoi
 * reads it (optional sign and leading digits; no digits gives 0; values beyond the int range
 * are clamped to it). default_value when the key is missing or its value is empty. */
KYRN_API int kyrn_conf_get_int(const kyrn_conf* conf, const kyrn_char* key, int default_value);

/* Looks one key up in the file at path without loading it: reads until the first entry whose
 * key equals key. *out becomes its value, else a copy of default_value (also when the file
 * cannot be opened). 0; -1 when memory runs out. */
KYRN_API int kyrn_conf_find_string(const char* path, kyrn_char** out, const kyrn_char* key,
                                   const kyrn_char* default_value);

/* As kyrn_conf_find_string, with the value converted to NUL-terminated UTF-8 and a UTF-8
 * default. */
KYRN_API int kyrn_conf_find_ansistring(const char* path, char** out, const kyrn_char* key,
                                       const char* default_value);

/* The number of entries (0 for null). */
KYRN_API int kyrn_conf_get_tag_count(const kyrn_conf* conf);

/* *out becomes a copy of the key, or of the value, of entry index (0 to count - 1).
 * 0; -1 when memory runs out or index lies outside the entries. */
KYRN_API int kyrn_conf_get_tag_name(const kyrn_conf* conf, kyrn_char** out, int index);
KYRN_API int kyrn_conf_get_tag_value(const kyrn_conf* conf, kyrn_char** out, int index);
