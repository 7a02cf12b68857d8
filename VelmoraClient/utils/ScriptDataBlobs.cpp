/*
 * Tracks handed-out DataBlob addresses in a set: HandOut adds one and becomes its keeper, Forget
 * drops one, Delete frees only live addresses in the set, and the destructor frees the rest.
 */
#include "utils/ScriptDataBlobs.h"

#include <KyrnLiveObjects.h>

#include <memory>

namespace velmora {

TScriptDataBlobs::~TScriptDataBlobs() {
  while (!m_dataBlobs.empty()) {
    auto* blob = static_cast<TKyrnScriptDataBlob*>(const_cast<void*>(*m_dataBlobs.begin()));
    // Erased before the delete, so the loop moves on whatever the destruction does.
    m_dataBlobs.erase(m_dataBlobs.begin());
    blob->SetKeeper(nullptr);
    delete blob;
  }
}

TKyrnScriptDataBlob* TScriptDataBlobs::HandOut(kyrn_blob* blob) {
  // The unique_ptr owns the new DataBlob until release, so a throw from SetBlob frees it.
  std::unique_ptr<TKyrnScriptDataBlob> dataBlob(KyrnMakeForScript<TKyrnScriptDataBlob>());
  dataBlob->SetBlob(blob);
  m_dataBlobs.insert(static_cast<const void*>(dataBlob.get()));
  dataBlob->SetKeeper(this);
  return dataBlob.release();
}

bool TScriptDataBlobs::Delete(const void* address) {
  if (address == nullptr || !TKyrnLiveObjects::IsLive(address) || m_dataBlobs.count(address) == 0) return false;
  delete static_cast<TKyrnScriptDataBlob*>(const_cast<void*>(address));  // forgets itself
  return true;
}

void TScriptDataBlobs::Forget(TKyrnScriptDataBlob* blob) noexcept {
  m_dataBlobs.erase(static_cast<const void*>(blob));
}

}  // namespace velmora
