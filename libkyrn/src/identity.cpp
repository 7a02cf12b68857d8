// The library's identity: description, copyright, build kind and version.

#include "kyrn_http.h"

namespace {

constexpr const char* k_description = "kyrn streaming client libraries for Velmora";
constexpr const char* k_copyright = "Copyright (c) Velmora. All rights reserved.";
constexpr const char* k_compilation = "Release build";
constexpr int k_majorVersion = 6;
constexpr int k_minorVersion = 1;

} // namespace

// Each of these returns a pointer to a static string literal that lives as long as the library and
// must not be passed to kyrn_free.
KYRN_API const char* kyrn_description(void) { return k_description; }
KYRN_API const char* kyrn_copyright(void) { return k_copyright; }
KYRN_API const char* kyrn_compilation(void) { return k_compilation; }
// The version is 6.1, reported as separate major and minor numbers.
KYRN_API int kyrn_major_version(void) { return k_majorVersion; }
KYRN_API int kyrn_minor_version(void) { return k_minorVersion; }
