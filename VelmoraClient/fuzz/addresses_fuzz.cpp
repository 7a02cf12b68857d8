// Fuzz target of the addresses the client is given by a contents list, a server list, the
// command line or the user: the "kyrn://" server address with its parameters (and the start
// position among them) and the content site's "kyrnlist://" addresses. Input: the address as
// UTF-8.
//
// Seeds (corpus/addresses): the test server's address as its server list names it, with and
// without a start position, and the content site's list, server-list and picture addresses.
#include <cstdint>

#include <QString>

#include "contentsite/ContentSite.h"
#include "connection/ServerAddress.h"
#include "project/DataDispatch.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString address = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const TServerAddress server = ParseServerAddress(address);
  float position[6] = {};
  ParseStartPosition(server.Parameters, position);
  ParseStartPosition(address, position);
  IsContentListAddress(address);
  const QString host = ContentSiteHost(address);
  HttpAddressOfList(address);
  ContentImageAddress(host, address);
  ContentIdOfServersAddress(ContentServersAddress(host, address));
  ContentIdOfServersAddress(address);
  ServerEntryId(address);
  return 0;
}
