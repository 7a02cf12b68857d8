// The one deallocator of the library family: every library allocates with malloc/realloc.

#include <cstdlib>

#include "kyrn_string.h"

KYRN_API void kyrn_free(void* pointer) { std::free(pointer); }
