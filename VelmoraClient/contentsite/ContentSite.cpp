#include "contentsite/ContentSite.h"

#include <QUrl>

#include "binding/Kyrn_playlist.h"
#include "connection/ServerAddress.h"

namespace velmora {

namespace {

const QString kHttpScheme = QStringLiteral("http://");
const QString kApi = QStringLiteral("/contents/api.php?cmd=");
const QString kContentsRequest = kApi + QStringLiteral("getcontents&id=");
const QString kServersRequest = kApi + QStringLiteral("getservers&id=");
const QString kImageRequest = kApi + QStringLiteral("getcontentimage&id=");
// The longest entry id a list holds: one less than the playlist id field's size.
constexpr int kMaxEntryId = KYRN_PLAYLIST_ID_SIZE - 1;

// Percent-encodes every character outside the unreserved set, so "&", "=", "/" or a space in a
// value cannot end or split the query; the result is plain ASCII, which Latin-1 keeps as is.
QString Encoded(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

// The text after the scheme up to the first "/" (all of it without one); null without a known
// scheme.
QString AuthorityAndRest(const QString& address, QString* rest) {
  for (const QString& scheme : {kListScheme, kHttpScheme}) {
    if (!address.startsWith(scheme, Qt::CaseInsensitive)) continue;
    const QString afterScheme = address.mid(scheme.size());
    const qsizetype slash = afterScheme.indexOf('/');
    // An address without a "/" gets an empty rest, so every request check made on it fails.
    if (rest != nullptr) *rest = slash < 0 ? QString() : afterScheme.mid(slash);
    return slash < 0 ? afterScheme : afterScheme.left(slash);
  }
  return {};
}

}  // namespace

bool IsContentListAddress(const QString& address) {
  if (!address.startsWith(kListScheme, Qt::CaseInsensitive)) return false;
  QString rest;
  const QString host = AuthorityAndRest(address, &rest);
  return !host.isEmpty() && rest.startsWith(kContentsRequest, Qt::CaseInsensitive);
}

QString ContentSiteHost(const QString& listAddress) { return AuthorityAndRest(listAddress, nullptr); }

QString HttpAddressOfList(const QString& listAddress) {
  QString address = listAddress;
  // The replacement works on a copy, because QString::replace changes the string it is called on.
  return address.replace(kListScheme, kHttpScheme, Qt::CaseInsensitive);
}

QString ContentImageAddress(const QString& host, const QString& image) {
  return kHttpScheme + host + kImageRequest + Encoded(image);
}

QString ContentServersAddress(const QString& host, const QString& id) {
  return kListScheme + host + kServersRequest + Encoded(id);
}

QString ContentIdOfServersAddress(const QString& listAddress) {
  QString rest;
  if (AuthorityAndRest(listAddress, &rest).isEmpty() || !rest.startsWith(kServersRequest, Qt::CaseInsensitive))
    return {};
  // The id runs to the next "&" or to the end: ".../getservers&id=a%20b&x=1" gives "a%20b", which
  // decodes to "a b".
  QString id = rest.mid(kServersRequest.size());
  const qsizetype next = id.indexOf('&');
  if (next >= 0) id.truncate(next);
  return QUrl::fromPercentEncoding(id.toUtf8());
}

QString ServerEntryId(const QString& serverAddress) {
  const TServerAddress address = ParseServerAddress(serverAddress);
  // Hosts that are not IPv4 get no entry id.
  if (!address.HostIsIPv4) return {};
  QString id = QString::fromStdString(address.Host);
  if (address.Port != TServerAddress::kDefaultPort) id += QStringLiteral(":%1").arg(address.Port);
  return id.size() <= kMaxEntryId ? id : QString();
}

QString ServerAddressOfEntryId(const QString& id) {
  if (id.isEmpty() || !ParseServerAddress(id).HostIsIPv4) return {};
  return QStringLiteral("kyrn://") + id;
}

}  // namespace velmora
