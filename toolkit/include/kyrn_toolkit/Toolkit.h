#pragma once

// The whole control layer.

#include "kyrn_toolkit/Clock.h"
#include "kyrn_toolkit/Container.h"
#include "kyrn_toolkit/Control.h"
#include "kyrn_toolkit/ControlView.h"
#include "kyrn_toolkit/DeferredDeletion.h"
#include "kyrn_toolkit/KeyMap.h"
#include "kyrn_toolkit/TextControl.h"
#include "kyrn_toolkit/Types.h"
#include "kyrn_toolkit/Window.h"
