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

#ifdef __cplusplus
typedef char16_t kyrn_char; /* one UTF-16 code unit: the family's "wide" character */
#else
typedef uint16_t kyrn_char;
#endif
