#include "utils/ScriptDataBlobs.h"

#include <KyrnLiveObjects.h>

namespace velmora {

TKyrnScriptDataBlob* TScriptDataBlobs::HandOut(kyrn_blob* blob) {
  auto dataBlob = std::make_unique<TKyrnScriptDataBlob>();
  dataBlob->SetBlob(blob);
  TKyrnScriptDataBlob* handed = dataBlob.get();
  m_dataBlobs.emplace(static_cast<const void*>(handed), std::move(dataBlob));
  return handed;
}

bool TScriptDataBlobs::Delete(const void* address) {
  if (address == nullptr || !TKyrnLiveObjects::IsLive(address)) return false;
  return m_dataBlobs.erase(address) != 0;
}

}  // namespace velmora
