#pragma once
/* One-call HTTP download and the library's identity. */

#include "kyrn_common.h"

/* Downloads url (http or https) into the file at path; both are UTF-16 strings of at most
 * 1023 bytes once converted to UTF-8. The file is created only after a 200 status.
 * 0 downloaded; -1 the session cannot be set up; -2 the URL cannot be opened (also a
 * refused URL or path, a connection failure or a time-out before the status arrives);
 * -3 the status cannot be read, the file cannot be created, or the transfer fails after
 * the status (time-out, size cap); -4 the status is not 200. */
KYRN_API int kyrn_http_get(const kyrn_char* url, const kyrn_char* path);

KYRN_API const char* kyrn_description(void);
KYRN_API const char* kyrn_copyright(void);
KYRN_API const char* kyrn_compilation(void); /* "Release build" */
KYRN_API int kyrn_major_version(void);       /* 6 */
KYRN_API int kyrn_minor_version(void);       /* 1 */
