#pragma once
// Test failures show a QString (and so a QStringList) as its quoted text. The client's tests
// include it too.

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
