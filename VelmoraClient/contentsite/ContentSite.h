#pragma once
// The addresses of the content site: the contents lists it serves, the thumbnail of a content
// and the server list of a content; and the ids under which sessions enter the user's lists.
//
// The content site is the host a contents list was downloaded from: a "kyrnlist://" address
// whose request is the site's contents-list request ("/contents/api.php?cmd=getcontents&id=")
// is a contents list, whatever its host (the built-in default list names the deployed site).
// Values taken from a downloaded list are percent-encoded into the addresses made from them.

#include <QString>

namespace velmora {

// The scheme of a list's address (compared without regard to case).
inline const QString kListScheme = QStringLiteral("kyrnlist://");

// True when `address` is "kyrnlist://" (any case), a host, and the contents-list request.
bool IsContentListAddress(const QString& address);
// The host (with its port, if any) of a "kyrnlist://" or "http://" address; empty when none.
QString ContentSiteHost(const QString& listAddress);
// The address as it is fetched: every "kyrnlist://" (any case) replaced by "http://".
QString HttpAddressOfList(const QString& listAddress);
// "http://<host>/contents/api.php?cmd=getcontentimage&id=<image, percent-encoded>".
QString ContentImageAddress(const QString& host, const QString& image);
// "kyrnlist://<host>/contents/api.php?cmd=getservers&id=<id, percent-encoded>".
QString ContentServersAddress(const QString& host, const QString& id);
// The content id of a server-list address made by ContentServersAddress; empty for others.
QString ContentIdOfServersAddress(const QString& listAddress);

// The id of a session joined by its server address: the host, followed by ":" and the port
// when the port is not the default one. Empty when it is longer than a list id holds (15
// characters): such a session gets no entry rather than one that names another server.
QString ServerEntryId(const QString& serverAddress);
// The server address of an entry id made by ServerEntryId; empty when `id` is a content id.
QString ServerAddressOfEntryId(const QString& id);

}  // namespace velmora
