#pragma once

// Symbol visibility of the component package: its classes are exported whole.

#include <QtCore/qglobal.h>

#if defined(VELMORA_COMPONENTS_BUILDING)
#define VELMORA_COMPONENTS_API Q_DECL_EXPORT
#else
#define VELMORA_COMPONENTS_API Q_DECL_IMPORT
#endif
