#pragma once
// Scripts hold text as UTF-8 std::string, the client as QString.

#include <QtCore/QString>
#include <string>

namespace velmora {

inline std::string ToScript(const QString& text) { return text.toUtf8().toStdString(); }
inline QString FromScript(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace velmora
