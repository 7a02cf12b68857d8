#pragma once
/* Files, folders, the local time zone and wall-clock timers.
 * Paths are UTF-8 byte strings. Buffers handed out are freed with kyrn_free. */

#include <time.h>

#include "kyrn_common.h"

/* Size of the buffer that get_user_folder hands out: the path holds at most 259 bytes. */
#define KYRN_USER_FOLDER_SIZE 260

/* Creates or truncates path and writes length bytes of data (nothing when length <= 0).
 * 0 on success; -1 when the file cannot be created. */
KYRN_API int create_file(const char* path, const void* data, int length);

/* 0 when the file was deleted; -1 otherwise. */
KYRN_API int delete_file(const char* path);

/* 1 when path is a regular file that can be opened for reading; 0 otherwise (a folder, FIFO or
 * device gives 0 at once, without waiting on it). */
KYRN_API int file_exists(const char* path);

/* Case-insensitive suffix test (ASCII letters): 0 when name ends with extension,
 * -1 when either is null, -2 when either is empty, -3 otherwise. */
KYRN_API int check_extension(const char* name, const char* extension);

/* A new KYRN_USER_FOLDER_SIZE-byte buffer with the user's application-data folder
 * ($XDG_DATA_HOME, else ~/.local/share) followed by each non-empty component of
 * relative_path ("/" or "\" separated), each joined with "/"; every folder along the way
 * is created. relative_path may be null. A ".." component refuses the whole relative path
 * (only the base folder is returned, nothing is created); components that would not fit
 * in 259 bytes are left off, so the result stops at the last component that fits.
 * The path is empty when no application-data folder is known or it alone does not fit.
 * Null only when the buffer cannot be allocated. */
KYRN_API char* get_user_folder(const char* relative_path);

/* The local time zone's offset from UTC in force now (daylight saving included), in whole
 * hours, east positive; minutes are dropped toward the west, so UTC+5:30 gives 5 and
 * UTC-3:30 gives -4. */
KYRN_API int get_utc_offset(void);

/* The time_t of the broken-down time read as UTC (timegm); -1 for a null record. */
KYRN_API time_t tm_to_time_t_utc(const struct tm* utc_time);

/* Wall-clock timer: one heap double holding the mark in seconds since 1970 (UTC). */
typedef double kyrn_timer;

/* Wall-clock seconds since 1 January 1970 UTC, microsecond resolution. */
KYRN_API double kyrn_timer_current(void);
/* *timer_out receives a new timer marked now (null when it cannot be allocated). */
KYRN_API void kyrn_timer_create(kyrn_timer** timer_out);
/* Seconds from the mark to now; the mark becomes now. */
KYRN_API double kyrn_timer_lap(kyrn_timer* timer);
/* Seconds from the mark to now; the mark stays. */
KYRN_API double kyrn_timer_elapsed(kyrn_timer* timer);
/* The lap in milliseconds, rounded to nearest with halves away from zero; resets the mark. */
KYRN_API int kyrn_timer_lap_milliseconds(kyrn_timer* timer);
/* Frees the timer; null is ignored. */
KYRN_API void kyrn_timer_destroy(kyrn_timer* timer);
/* Blocks the calling thread until at least that many seconds have passed. */
KYRN_API void kyrn_timer_sleep(double seconds);
