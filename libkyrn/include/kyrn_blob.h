#pragma once

#include "kyrn_common.h"
