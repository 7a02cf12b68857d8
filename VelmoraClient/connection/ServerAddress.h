#pragma once
// A server address as the user or a list gives it: "kyrn://" (any case, once), the host, then
// optionally ":" and the port, and after the port optionally "/" and a parameter text.

#include <QString>
#include <string>

namespace velmora {

struct TServerAddress {
  static constexpr int kDefaultPort = 5881;
  // What the host is: only a dotted IPv4 address connects; the others are told apart so that the
  // user hears what is wrong with the address.
  enum class THostKind { IPv4, Missing, IPv6, Name };

  std::string Host;         // the text before the first ":" (all of it without one)
  int Port = kDefaultPort;  // kDefaultPort when missing, no whole number or outside 1-65535
  bool PortOutOfRange = false;  // the port is a whole number outside 1-65535: no address at all
  QString Parameters;       // the text after the "/" behind the ":"; empty otherwise
  bool HostIsIPv4 = false;  // the host is an IPv4 address in dotted form (the only kind that connects)
  THostKind HostKind = THostKind::Missing;
};

TServerAddress ParseServerAddress(const QString& address);

}  // namespace velmora
