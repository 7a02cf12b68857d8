#pragma once
/* Types and export rules shared by every library of the kyrn family. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KYRN_EXTERN_C extern "C"
#else
#define KYRN_EXTERN_C
#endif

#define KYRN_API KYRN_EXTERN_C __attribute__((visibility("default")))
/* Internal entry points (settings and fault injection for a library's own tests): C names that
 * the shared objects never export. The tests link a static build of the library to reach them. */
#define KYRN_INTERNAL KYRN_EXTERN_C

#ifdef __cplusplus
typedef char16_t kyrn_char; /* one UTF-16 code unit: the family's "wide" character */
#else
typedef uint16_t kyrn_char;
#endif
