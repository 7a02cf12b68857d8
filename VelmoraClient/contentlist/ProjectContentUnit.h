#pragma once
// TProjectContent: the base of every named thing of the project that the server lists
// (cameras, contexts, scenarios, roads, models, collaboration contents, ...), and the script
// type ProjectContent that every item type of the client converts to and from.
//
// Item script types follow one pattern (RegisterItemType): the object type without factory,
// implicit casts both ways with ProjectContent and with Object, "string get_Name()", then the
// kind's own getters. A cast hands on the same object; a cast to a class the object does not
// have gives a null handle.

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include <KyrnScriptCommon.h>
#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

namespace velmora {

class TProjectContent : public TKyrnObject {
 public:
  TProjectContent(QString name, uint32_t id) : id(id), Name(std::move(name)) {}

  // Replaces the name without calling Changed.
  void SetName(const QString& name) { Name = name; }
  // Calls OnChange with this item, when set.
  virtual void Changed();

  // Registers ProjectContent with its members (the first of the project's registrations).
  static void Register(TKyrnScriptInstance& instance);

  // On the item type `type` (native class Item): the casts both ways with Object and
  // "string get_Name()".
  template <class Item>
  static void RegisterObjectMembers(TKyrnScriptInstance& instance, const std::string& type) {
    using Casts = kyrn_script_detail::CastThunks<TKyrnObject, Item>;
    instance.RegisterImplicitCast("Object", type, KyrnObjLast<&Casts::ToDerivedObjLast>());
    instance.RegisterImplicitCast(type, "Object", KyrnObjLast<&Casts::ToBaseObjLast>());
    instance.RegisterMethod(type, "string get_Name()", KyrnObjLast<&ScriptGetName>());
  }

  // The item type `type` of native class Item: the object type, the casts both ways with
  // ProjectContent, then RegisterObjectMembers. The kind's own getters follow by its caller.
  template <class Item>
  static void RegisterItemType(TKyrnScriptInstance& instance, const std::string& type) {
    static_assert(std::is_base_of_v<TProjectContent, Item>, "an item type derives from TProjectContent");
    using Casts = kyrn_script_detail::CastThunks<TProjectContent, Item>;
    instance.RegisterObjectType(type);
    instance.RegisterImplicitCast("ProjectContent", type, KyrnObjLast<&Casts::ToDerivedObjLast>());
    instance.RegisterImplicitCast(type, "ProjectContent", KyrnObjLast<&Casts::ToBaseObjLast>());
    RegisterObjectMembers<Item>(instance, type);
  }

  std::function<void(TProjectContent* sender)> OnChange;
  uint32_t id;   // the server's identifier; 0 for the kinds listed by name only
  QString Name;  // as the server sent it

 private:
  static std::string ScriptGetName(TProjectContent* content);
};

}  // namespace velmora
