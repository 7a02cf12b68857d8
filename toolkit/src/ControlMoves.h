#pragma once

// The marks that a control's moves between parents and out of scenes leave for the handlers Qt
// calls meanwhile (Control::itemChange, Control::changeEvent). Defined in Control.cpp.

namespace kyrn::ui {

// Open while the toolkit moves controls between parents or out of a scene.
extern int g_controlsMoving;
// Open while retired controls leave their scene (Control::leaveSceneLevelByLevel).
extern int g_controlsLeaving;

class ControlMoveScope {
public:
    ControlMoveScope() { ++g_controlsMoving; }
    ~ControlMoveScope() { --g_controlsMoving; }
    ControlMoveScope(const ControlMoveScope&) = delete;
    ControlMoveScope& operator=(const ControlMoveScope&) = delete;
};

} // namespace kyrn::ui
