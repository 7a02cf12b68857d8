#pragma once

// The package's component palette: the controls it offers by class name, grouped in pages.
// A design-time service (form tools list and create controls through it); the running
// client places its buttons itself and never calls Register.

#include "VelmoraComponents/Export.h"

#include <QtCore/QString>

#include <functional>
#include <vector>

namespace kyrn::ui {
class Control;
}

namespace Q9components {

struct ComponentClass {
    QString page;      // palette page
    QString className; // "TQ9ImageButton"
    std::function<kyrn::ui::Control*(kyrn::ui::Control* owner)> create;
};

// Puts TQ9ImageButton on the page "Brivel". Registering twice changes nothing.
VELMORA_COMPONENTS_API void Register();

// What has been registered, in order of registration.
VELMORA_COMPONENTS_API const std::vector<ComponentClass>& RegisteredComponents();

// A new control of a registered class with the given owner; null for an unknown class.
VELMORA_COMPONENTS_API kyrn::ui::Control* CreateComponent(const QString& className, kyrn::ui::Control* owner);

} // namespace Q9components
