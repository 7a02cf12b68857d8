/*
 * Holds the shared code of the camera and context templates and instantiates both kinds here,
 * which is what the header's extern declarations rely on. Parsing builds one named item per string
 * in the reply through the content list. A switch turns an item into its index in the current list
 * before it sends the kind's command.
 */
#include "modules/CameraContexts.h"

#include <memory>

#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "connection/Commandsunit.h"
#include "utils/BlobReader.h"
#include "utils/ClientError.h"

namespace velmora {

template <class Kind>
void TNamedContent<Kind>::ParseList(TContentList& contents, TNamedList<Kind>& list, kyrn_blob* reply, uint8_t) {
  contents.ParseList(list, reply, Kind::CountError, [](kyrn_blob* blob) {
    return std::make_unique<TNamedContent<Kind>>(TBlobReader(blob).String(Kind::NameError), 0);
  });
}

template <class Kind>
void TNamedContent<Kind>::RegisterList(TKyrnScriptInstance& instance) {
  TProjectContent::RegisterItemType<TNamedContent<Kind>>(instance, Kind::ItemType);
  RegisterListType<TNamedList<Kind>>(instance, Kind::ListType, Kind::ItemType);
}

template <class Kind>
void TSwitchModule<Kind>::Switch(TProjectContent* item) {
  auto* list = Contents != nullptr ? Contents->ListAs<TNamedList<Kind>>(Kind::Slot) : nullptr;
  // The position comes from the list's own search. An item from an earlier reply, or from another
  // list, gives -1 and is rejected before anything is sent.
  const int position = list != nullptr && item != nullptr ? list->ScriptIndexOf(item) : -1;
  if (position < 0) throw TClientError(Kind::InvalidError);
  SessionCommands().SendCommandInt(0, Kind::SwitchCommand, position);
}

template class TNamedContent<TCameraKind>;
template class TNamedContent<TContextKind>;
template class TSwitchModule<TCameraKind>;
template class TSwitchModule<TContextKind>;

void TContextModule::ChangeContext(TContextContent* context) {
  // A disabled module returns before the item is examined, so even a null context throws nothing
  // here.
  if (!GetEnabled()) return;
  Switch(context);
}

namespace {

void ScriptChangeContext(TContextContent* context, TContextModule* module) { module->ChangeContext(context); }

}  // namespace

void TContextModule::Register(TKyrnScriptInstance& instance) {
  const std::string type = "VelmoraContextModule";
  instance.RegisterObjectType(type);
  instance.RegisterMethod(type, "void ChangeContext(Context@ Context)", KyrnObjLast<&ScriptChangeContext>());
  RegisterEnabled(instance, type);
}

}  // namespace velmora
