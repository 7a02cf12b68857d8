#pragma once
/* String and charset helpers of libkyrn.
 *
 * Two string kinds: wide strings (NUL-terminated UTF-16 code units, kyrn_char) and byte strings
 * (NUL-terminated char, UTF-8 where text is meant). Every string handed out is a new allocation
 * freed with kyrn_free.
 *
 * Output pointers of copy_string, copy_ansistring, generate_random_string and the four charset
 * conversions are reallocated in place: they must hold null or a string handed out by a library
 * of the family. Blanks are TAB, LF and space (carriage return is not blank). */

#include "kyrn_common.h"

/* Frees memory that any library of the family handed out. Null is ignored. */
KYRN_API void kyrn_free(void* pointer);

/* Formats into buffer, at most count units including the terminator (the output is always
 * terminated when count > 0). Nothing happens when format is null. Conversions follow printf;
 * "%s" (and "%ls") take a wide string, "%hs" a byte string, "%c" a wide character. */
KYRN_API void format_string(kyrn_char* buffer, uint32_t count, const kyrn_char* format, ...);

/* *target (null or a library string) becomes a new string holding the old text followed by
 * add; the old buffer is freed. add must not be null. */
KYRN_API void append_string(kyrn_char** target, const kyrn_char* add);
/* *target (a library byte string, not null) is reallocated and add copied behind its text. */
KYRN_API void append_ansistring(char** target, const char* add);

/* Reallocates *target (null or a library string) to a copy of source. 0; -1 when memory runs
 * out (*target then holds null). A null source copies as the empty string. */
KYRN_API int copy_string(kyrn_char** target, const kyrn_char* source);
KYRN_API int copy_ansistring(char** target, const char* source);

/* The decimal integer at the start of the string (leading blanks skipped, optional sign) as a
 * "%d" scan reads it; 0 when there is none. */
KYRN_API int wchar_to_int(const kyrn_char* text);

/* Trims: a new string; null source gives null; nothing left gives a new empty string. */
KYRN_API kyrn_char* trimleft_string(const kyrn_char* source);
KYRN_API kyrn_char* trimright_string(const kyrn_char* source);
KYRN_API kyrn_char* trim_string(const kyrn_char* source);
KYRN_API char* trimleft_ansistring(const char* source);
KYRN_API char* trimright_ansistring(const char* source);
/* Removes every blank anywhere in the string ("a b\tc" gives "abc"). */
KYRN_API char* trim_ansistring(const char* source);

/* In-place trims of a library-allocated string (*target); null *target is left alone. */
KYRN_API void trimleft_string_inplace(kyrn_char** target);
KYRN_API void trimright_string_inplace(kyrn_char** target);
KYRN_API void trim_string_inplace(kyrn_char** target);
KYRN_API void trimleft_ansistring_inplace(char** target);
KYRN_API void trimright_ansistring_inplace(char** target);
KYRN_API void trim_ansistring_inplace(char** target);

/* Charset conversions between UTF-8 and UTF-16. An incomplete sequence at the end of the input
 * is dropped; input that is not valid gives an empty string (length 0). */
/* A new NUL-terminated wide string of count UTF-8 bytes (a NUL among them is converted). */
KYRN_API void utf8_to_wchar(kyrn_char** out, const char* bytes, uint32_t count);
/* As utf8_to_wchar, but a NUL as the last counted byte is left out. */
KYRN_API void char_to_wchar(kyrn_char** out, const char* bytes, uint32_t count);
/* New UTF-8 bytes without a terminator, and their count. */
KYRN_API void wchar_to_utf8(char** out, uint32_t* length, const kyrn_char* text);
/* New UTF-8 bytes with a NUL appended; the length counts the NUL. */
KYRN_API void wchar_to_char(char** out, uint32_t* length, const kyrn_char* text);

/* Seeds the runtime's random generator with the current time in seconds. */
KYRN_API void init_random_generator(void);
/* Reallocates *target (null or a library string) to n random characters of 0-9a-zA-Z and a
 * NUL (empty for n < 1). 0; -1 when memory runs out. Identifiers, not secrets. */
KYRN_API int generate_random_string(char** target, int n);
