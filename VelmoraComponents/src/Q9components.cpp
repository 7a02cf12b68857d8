/*
 * Keeps one process-wide list of component classes, each with a palette page, a class name and a
 * factory, and builds controls by class name from that list. Register adds the image button, and
 * because a repeated name is ignored, calling it again changes nothing. CreateComponent returns
 * null for a name never registered.
 */
#include "VelmoraComponents/Q9components.h"

#include "VelmoraComponents/Q9ImageButton.h"

#include <algorithm>

namespace Q9components {

namespace {

std::vector<ComponentClass>& palette()
{
    // A function-local static, built on first use, so the list exists whenever any of these
    // functions first runs.
    static std::vector<ComponentClass> s_palette;
    return s_palette;
}

const ComponentClass* findClass(const QString& className)
{
    const auto& list = palette();
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const ComponentClass& c) { return c.className == className; });
    return it == list.end() ? nullptr : &*it;
}

void registerClass(const QString& page, const QString& className,
                   std::function<kyrn::ui::Control*(kyrn::ui::Control*)> create)
{
    // The first registration of a name wins; later ones with the same name are dropped.
    if (!findClass(className))
        palette().push_back(ComponentClass{page, className, std::move(create)});
}

} // namespace

void Register()
{
    registerClass(QStringLiteral("Brivel"), QStringLiteral("TQ9ImageButton"),
                  [](kyrn::ui::Control* owner) -> kyrn::ui::Control* { return new TQ9ImageButton(owner); });
}

const std::vector<ComponentClass>& RegisteredComponents()
{
    return palette();
}

kyrn::ui::Control* CreateComponent(const QString& className, kyrn::ui::Control* owner)
{
    const ComponentClass* found = findClass(className);
    // The factory receives the owner unchanged.
    return found ? found->create(owner) : nullptr;
}

} // namespace Q9components
