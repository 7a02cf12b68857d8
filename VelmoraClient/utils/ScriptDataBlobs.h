#pragma once
// TScriptDataBlobs: the DataBlobs a module hands to its script. The module owns them until the
// script deletes them through the module, and frees whichever are left when it goes; a script
// deleting a DataBlob that is not among them, or one already gone, changes nothing.

#include <cstddef>
#include <memory>
#include <unordered_map>

#include <KyrnScriptDataBlob.h>

#include <kyrn_blob.h>

namespace velmora {

class TScriptDataBlobs {
 public:
  // A new DataBlob that takes `blob` over.
  TKyrnScriptDataBlob* HandOut(kyrn_blob* blob);
  // Frees the DataBlob at `address` when it is one of these; false otherwise (null, a
  // destroyed object, another owner's).
  bool Delete(const void* address);
  size_t Count() const { return m_dataBlobs.size(); }

 private:
  std::unordered_map<const void*, std::unique_ptr<TKyrnScriptDataBlob>> m_dataBlobs;
};

}  // namespace velmora
