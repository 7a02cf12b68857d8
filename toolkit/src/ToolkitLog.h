#pragma once

// The control layer's log: what it refuses or leaves out of what it is asked to do.

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcKyrnToolkit)
