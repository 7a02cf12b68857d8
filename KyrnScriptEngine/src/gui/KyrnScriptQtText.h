#pragma once
// Scripts hold text as UTF-8 std::string, the toolkit as QString.

#include <QtCore/QString>
#include <string>

inline std::string ToScriptString(const QString& text) { return text.toUtf8().toStdString(); }
inline QString FromScriptString(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
