#pragma once
/* libkyrn_log: the leveled logger of the kyrn library family.
 *
 * Logging is off until a host calls kyrn_log_configure. Each level has its own file in the
 * configured folder, named after the local time of the configure call:
 *   <folder>/<YYYYmmdd-HHMMSS>.errors.log   level 1
 *   <folder>/<YYYYmmdd-HHMMSS>.access.log   level 2
 *   <folder>/<YYYYmmdd-HHMMSS>.debug.log    level 4
 * Every line reads "[<seconds since the first logged line>] <message> (<thread id>)". */

#include "kyrn_common.h"

#define KYRN_LOG_ERROR 1u
#define KYRN_LOG_ACCESS 2u
#define KYRN_LOG_DEBUG 4u

/* Sets the folder of the log files and the mask of the levels to write (low 8 bits kept).
 * Trailing "/" separators are removed from folder itself (the caller's string changes).
 * The folder must exist. A null or empty folder (or one of separators only) is refused: logging
 * is then off and nothing is written anywhere. Call it before any thread logs; calling it
 * again replaces both. */
KYRN_API void kyrn_log_configure(char *folder, int mask);

/* Appends one line to the file of level (1, 2 or 4) when the level is switched on.
 * format and the arguments are those of printf. Never reports failure. Thread-safe. */
KYRN_API void kyrn_log_message(unsigned int level, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
