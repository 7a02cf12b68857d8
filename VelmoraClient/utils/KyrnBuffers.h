#pragma once
// Owners of what libkyrn hands to the client: a blob (freed with kyrn_blob_destroy) and a
// buffer the library allocated (freed with kyrn_free). Both go through the client's table.

#include <memory>

#include "binding/Kyrn.h"

namespace velmora {

struct TKyrnBlobDestroy {
  void operator()(kyrn_blob* blob) const noexcept { kyrn_api.kyrn_blob_destroy(blob); }
};
using TKyrnBlobPtr = std::unique_ptr<kyrn_blob, TKyrnBlobDestroy>;

struct TKyrnFree {
  void operator()(void* buffer) const noexcept { kyrn_api.kyrn_free(buffer); }
};
template <class T>
using TKyrnBuffer = std::unique_ptr<T, TKyrnFree>;

}  // namespace velmora
