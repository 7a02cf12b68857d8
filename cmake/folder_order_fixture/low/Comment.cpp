// A commented include is no include:
// #include "high/High.h"
#include <QtCore/QString>
#include "low/Low.h"
