// Server addresses as users and lists write them.
#include <gtest/gtest.h>

#include <utility>

#include "QStringPrinter.h"
#include "connection/ServerAddress.h"

using velmora::ParseServerAddress;
using velmora::TServerAddress;

namespace {

struct AddressCase {
  const char* address;
  const char* host;
  int port;
  const char* parameters;
  bool connectable;
  bool portOutOfRange = false;  // a whole number outside 1-65535: the address is invalid
};

}  // namespace

TEST(ServerAddress, ParsesEveryFormOfTheAddress) {
  const AddressCase cases[] = {
      {"kyrn://10.0.0.1", "10.0.0.1", 5881, "", true},
      {"kyrn://10.0.0.1:6000", "10.0.0.1", 6000, "", true},
      {"kyrn://10.0.0.1:6000/jumptopos=1,2,3;4,5,6", "10.0.0.1", 6000, "jumptopos=1,2,3;4,5,6", true},
      {"KYRN://10.0.0.1:6000", "10.0.0.1", 6000, "", true},          // the scheme in any case
      {"Kyrn://10.0.0.1", "10.0.0.1", 5881, "", true},
      {"10.0.0.1:6000", "10.0.0.1", 6000, "", true},                  // no scheme
      {"kyrn://kyrn://10.0.0.1", "kyrn", 5881, "/10.0.0.1", false},  // removed once only
      {"kyrn://10.0.0.1:abc", "10.0.0.1", 5881, "", true},            // port no number
      {"kyrn://10.0.0.1:0", "10.0.0.1", 5881, "", true, true},        // port out of range
      {"kyrn://10.0.0.1:65536", "10.0.0.1", 5881, "", true, true},
      {"kyrn://127.0.0.1:99999", "127.0.0.1", 5881, "", true, true},
      {"kyrn://10.0.0.1:-5", "10.0.0.1", 5881, "", true, true},
      {"kyrn://10.0.0.1:123456789012345678901234567890", "10.0.0.1", 5881, "", true, true},
      {"kyrn://10.0.0.1:65535", "10.0.0.1", 65535, "", true},
      {"kyrn://10.0.0.1:/text", "10.0.0.1", 5881, "text", true},      // empty port
      {"kyrn://10.0.0.1/text", "10.0.0.1/text", 5881, "", false},     // "/" only behind ":"
      {"kyrn://server.example:5881", "server.example", 5881, "", false},  // names do not connect
      {"kyrn://256.1.1.1", "256.1.1.1", 5881, "", false},
      {"kyrn://10.1.1", "10.1.1", 5881, "", false},
      {"kyrn://", "", 5881, "", false},
      {"", "", 5881, "", false},
  };
  for (const AddressCase& row : cases) {
    SCOPED_TRACE(row.address);
    const TServerAddress parsed = ParseServerAddress(QString::fromUtf8(row.address));
    EXPECT_EQ(parsed.Host, row.host);
    EXPECT_EQ(parsed.Port, row.port);
    EXPECT_EQ(parsed.Parameters, QString::fromUtf8(row.parameters));
    EXPECT_EQ(parsed.HostIsIPv4, row.connectable);
    EXPECT_EQ(parsed.PortOutOfRange, row.portOutOfRange);
  }
}

TEST(ServerAddress, AHostWithANulCharacterIsNoAddress) {
  EXPECT_FALSE(ParseServerAddress(QString("kyrn://10.0.0.1") + QChar(0) + "x").HostIsIPv4);
}

// A host that cannot connect is told apart by what it is, so that the user hears what is wrong.
TEST(ServerAddress, TellsWhatKindOfHostItHolds) {
  using THostKind = TServerAddress::THostKind;
  const std::pair<const char*, THostKind> cases[] = {
      {"kyrn://10.0.0.1:6000/a:b:c", THostKind::IPv4},
      {"kyrn://", THostKind::Missing},
      {"", THostKind::Missing},
      {"kyrn://:5881", THostKind::Missing},
      {"kyrn:///params", THostKind::Name},  // "/" only behind ":": the host is "/params"
      {"kyrn://[::1]:5881", THostKind::IPv6},
      {"kyrn://[fe80::1%eth0]", THostKind::IPv6},
      {"kyrn://::1", THostKind::IPv6},
      {"kyrn://fe80::1:5881/x", THostKind::IPv6},
      {"kyrn://::ffff:10.0.0.1", THostKind::IPv6},
      {"kyrn://localhost", THostKind::Name},
      {"kyrn://server.example:5881", THostKind::Name},
      {"kyrn://server:1:2", THostKind::Name},  // colons, but not an IPv6 address's characters
      {"kyrn://256.1.1.1", THostKind::Name},
  };
  for (const auto& [address, kind] : cases) {
    SCOPED_TRACE(address);
    const TServerAddress parsed = ParseServerAddress(QString::fromUtf8(address));
    EXPECT_EQ(parsed.HostKind, kind);
    EXPECT_EQ(parsed.HostIsIPv4, kind == THostKind::IPv4);
  }
}
