#pragma once
// Loader unit of libkyrn_tcp: the table of its 2 entry points.

#include <kyrn_tcp.h>

#include <KyrnLibraryTable.h>

#define KYRN_TCP_API_FUNCTIONS(X) X(kyrn_tcp_init) X(kyrn_tcp_uninit)

namespace velmora {

struct TKyrnTcpApi {
  KYRN_LIBRARY_TABLE_BODY(KYRN_TCP_API_FUNCTIONS)
};
extern TKyrnTcpApi kyrn_tcp_api;

// Loads "libkyrn_tcp.so"; throws "Impossible to load the kyrn_tcp library." or
// "Function <name> not found in libkyrn_tcp.so".
void LoadKyrnTcpLibrary();
void UnloadKyrnTcpLibrary();

}  // namespace velmora
