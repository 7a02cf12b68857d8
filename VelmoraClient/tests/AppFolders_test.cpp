// The client's folders and small helpers: the application-data path, emptying a cache folder,
// random names, and the desktop's "callto:" handler.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "FakePrograms.h"
#include "utils/AppFolders.h"

namespace {

void WriteFile(const QString& path, const QByteArray& text = "x") {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

TEST(AppFolders, AppDataPathIsUnderTheXdgDataFolder) {
  QTemporaryDir home;
  const ScopedEnvironment xdg("XDG_DATA_HOME", home.path().toUtf8());
  EXPECT_EQ(velmora::GetAppDataPath("/user.conf"), home.path() + "/BRIVEL/Velmora61/user.conf");
  EXPECT_EQ(velmora::GetAppDataPath(""), home.path() + "/BRIVEL/Velmora61");
  EXPECT_FALSE(QDir(home.path() + "/BRIVEL").exists()) << "creates nothing";
}

TEST(AppFolders, ClearFolderDeletesFilesOnly) {
  QTemporaryDir root;
  const QString scripts = root.filePath("Scripts");
  ASSERT_TRUE(QDir().mkpath(scripts + "/session/inner"));
  WriteFile(scripts + "/a.velscript");
  WriteFile(scripts + "/.hidden");
  WriteFile(scripts + "/session/kept");
  velmora::ClearFolder(scripts);
  EXPECT_EQ(QDir(scripts).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"session"});
  EXPECT_TRUE(QFile::exists(scripts + "/session/kept"));

  const QString missing = root.filePath("Manager/Contents");
  velmora::ClearFolder(missing);
  EXPECT_TRUE(QDir(missing).exists());
}

TEST(AppFolders, RandomStringsUseTheAlphabet) {
  const QString first = velmora::GenerateRandomString(16), second = velmora::GenerateRandomString(16);
  EXPECT_EQ(first.size(), 16);
  for (const QChar c : first) EXPECT_TRUE(c.isDigit() || (c.isLetter() && c.unicode() < 128)) << int(c.unicode());
  EXPECT_NE(first, second) << "names drawn in the same second differ";
  EXPECT_EQ(velmora::GenerateRandomString(0), "");
  EXPECT_EQ(velmora::GenerateRandomString(-3), "");
}

// A stand-in xdg-mime first on PATH prints what the desktop would.
TEST(AppFolders, CallToHandlerFromXdgMime) {
  const struct {
    const char* script;
    const char* expected;
  } cases[] = {
      {"echo org.example.Caller.desktop", "org.example.Caller"},
      {"printf 'Caller.desktop\\nother.desktop\\n'", "Caller"},
      {"echo /usr/share/applications/phone.desktop", "phone"},
      {"echo caller", "caller"},
      {"true", ""},                                          // no handler
      {"echo Caller.desktop; exit 3", ""},                   // failed
      {"[ \"$*\" = 'query default x-scheme-handler/callto' ] && echo ok.desktop", "ok"},  // the arguments
  };
  for (const auto& c : cases) {
    QTemporaryDir bin;
    WriteFile(bin.filePath("xdg-mime"), QByteArray("#!/bin/sh\n") + c.script + "\n");
    QFile::setPermissions(bin.filePath("xdg-mime"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const ScopedEnvironment path("PATH", bin.path().toUtf8() + ":/usr/bin:/bin");
    EXPECT_EQ(velmora::GetCallToHandlerPath(), c.expected) << c.script;
  }
  QTemporaryDir empty;
  const ScopedEnvironment path("PATH", empty.path().toUtf8());
  EXPECT_EQ(velmora::GetCallToHandlerPath(), "") << "no xdg-mime";
}

}  // namespace
