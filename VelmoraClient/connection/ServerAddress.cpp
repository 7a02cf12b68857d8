#include "ServerAddress.h"

#include <arpa/inet.h>

namespace velmora {

namespace {

bool IsDottedIPv4(const std::string& host) {
  in_addr parsed{};
  return host.find('\0') == std::string::npos && inet_pton(AF_INET, host.c_str(), &parsed) == 1;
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
  const int port = portText.toInt(&isNumber);
  if (isNumber && port >= 1 && port <= 65535) result.Port = port;
  result.HostIsIPv4 = IsDottedIPv4(result.Host);
  return result;
}

}  // namespace velmora
