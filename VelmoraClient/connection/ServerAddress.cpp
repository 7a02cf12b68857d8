/*
 * Splits an address text into host, port and parameter text and sorts the host into a kind.
 * ParseServerAddress strips one scheme and cuts at the first colon. It parses the port, then asks
 * KindOfHost, which tests dotted IPv4 first, then an IPv6 look, and otherwise reports a missing
 * host or a name.
 */
#include "ServerAddress.h"

#include <arpa/inet.h>

#include <algorithm>

namespace velmora {

namespace {

bool IsDottedIPv4(const std::string& host) {
  in_addr parsed{};
  return host.find('\0') == std::string::npos && inet_pton(AF_INET, host.c_str(), &parsed) == 1;
}

// An IPv6 literal, bracketed ("[::1]:5881") or bare ("fe80::1"), in what precedes the parameters.
bool LooksLikeIPv6(const QString& rest) {
  // Example "fe80::1/p": the authority "fe80::1" has two colons and hex digits only, so it counts
  // as IPv6, although Host holds just "fe80".
  const QString authority = rest.left(rest.indexOf('/'));
  if (authority.startsWith('[')) return true;
  return authority.count(':') >= 2 && std::all_of(authority.begin(), authority.end(), [](QChar c) {
           return c == u':' || c == u'.' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                  (c >= u'A' && c <= u'F');
         });
}

TServerAddress::THostKind KindOfHost(const QString& rest, const std::string& host) {
  using THostKind = TServerAddress::THostKind;
  if (IsDottedIPv4(host)) return THostKind::IPv4;
  if (LooksLikeIPv6(rest)) return THostKind::IPv6;
  return host.empty() ? THostKind::Missing : THostKind::Name;
}

}  // namespace

TServerAddress ParseServerAddress(const QString& address) {
  static const QString kScheme = QStringLiteral("kyrn://");
  const QString rest = address.startsWith(kScheme, Qt::CaseInsensitive) ? address.mid(kScheme.size()) : address;

  TServerAddress result;
  const qsizetype colon = rest.indexOf(':');
  QString portText;
  if (colon < 0) {
    result.Host = rest.toStdString();
  } else {
    result.Host = rest.left(colon).toStdString();
    portText = rest.mid(colon + 1);
    const qsizetype slash = portText.indexOf('/');
    if (slash >= 0) {
      result.Parameters = portText.mid(slash + 1);
      portText.truncate(slash);
    }
  }
  bool isNumber = false;
  const qlonglong port = portText.toLongLong(&isNumber);
  if (isNumber && port >= 1 && port <= 65535) result.Port = int(port);
  // A number too long for any integer is out of range as well.
  const bool allDigits = !portText.isEmpty() && std::all_of(portText.begin(), portText.end(), [](QChar c) {
    return c >= u'0' && c <= u'9';
  });
  // Examples: "70000" is out of range. "99999999999999999999" fails toLongLong but is all digits,
  // so it is out of range too. An empty port or "abc" keeps the default port without the flag.
  result.PortOutOfRange = (isNumber && (port < 1 || port > 65535)) || (!isNumber && allDigits);
  result.HostKind = KindOfHost(rest, result.Host);
  result.HostIsIPv4 = result.HostKind == TServerAddress::THostKind::IPv4;
  return result;
}

}  // namespace velmora
