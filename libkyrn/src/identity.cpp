#include "kyrn_http.h"
