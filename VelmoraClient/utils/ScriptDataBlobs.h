#pragma once
// TScriptDataBlobs: the DataBlobs a module hands to its script (command answers, downloaded
// data). Each belongs to the script: it goes when the script's last handle to it goes, or when
// the script deletes it through the module, and its bytes count against the script's memory
// budget. The module frees whichever are left when it goes; a script deleting a DataBlob that
// is not among them, or one already gone, changes nothing.

#include <cstddef>
#include <unordered_set>

#include <KyrnScriptDataBlob.h>

#include <kyrn_blob.h>

namespace velmora {

class TScriptDataBlobs final : public TKyrnScriptDataBlobKeeper {
 public:
  TScriptDataBlobs() = default;
  ~TScriptDataBlobs();
  TScriptDataBlobs(const TScriptDataBlobs&) = delete;
  TScriptDataBlobs& operator=(const TScriptDataBlobs&) = delete;

  // A new DataBlob that takes `blob` over; past the script's memory budget the blob is
  // destroyed and TKyrnScriptException thrown.
  TKyrnScriptDataBlob* HandOut(kyrn_blob* blob);
  // Frees the DataBlob at `address` when it is one of these; false otherwise (null, a
  // destroyed object, another owner's).
  bool Delete(const void* address);
  size_t Count() const { return m_dataBlobs.size(); }

  void Forget(TKyrnScriptDataBlob* blob) noexcept override;

 private:
  std::unordered_set<const void*> m_dataBlobs;
};

}  // namespace velmora
