#pragma once
// Files a test lays out before the code under test reads them.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

// Writes text as the whole of the file at path (created, or emptied first).
inline void WriteFile(const QString& path, const QByteArray& text = "x") {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(text), text.size()) << path.toStdString();
}
