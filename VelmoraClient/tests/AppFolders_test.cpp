// The client's folders and small helpers: the application-data path, emptying a cache folder,
// random names, and the desktop's "callto:" handler.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "FakePrograms.h"
#include "QStringPrinter.h"
#include "TestFiles.h"
#include "utils/AppFolders.h"

namespace {

// GetAppDataPath joins XDG_DATA_HOME, the fixed folder chain and the given suffix; an empty suffix
// yields the folder itself with no trailing slash, and the last check shows the call only computes
// the path and creates no folder.
TEST(AppFolders, AppDataPathIsUnderTheXdgDataFolder) {
  QTemporaryDir home;
  const ScopedEnvironment xdg("XDG_DATA_HOME", home.path().toUtf8());
  EXPECT_EQ(velmora::GetAppDataPath("/user.conf"), home.path() + "/BRIVEL/Velmora61/user.conf");
  EXPECT_EQ(velmora::GetAppDataPath(""), home.path() + "/BRIVEL/Velmora61");
  EXPECT_FALSE(QDir(home.path() + "/BRIVEL").exists()) << "creates nothing";
}

// ClearFolder removes the plain and hidden files at the top of the folder but leaves every
// subfolder and what it holds; the second half shows that on a missing path, two levels deep, it
// creates the folder with its parents.
TEST(AppFolders, ClearFolderDeletesFilesOnly) {
  QTemporaryDir root;
  const QString scripts = root.filePath("Scripts");
  ASSERT_TRUE(QDir().mkpath(scripts + "/session/inner"));
  WriteFile(scripts + "/a.velscript");
  WriteFile(scripts + "/.hidden");
  WriteFile(scripts + "/session/kept");
  velmora::ClearFolder(scripts);
  // The Hidden flag makes a leftover ".hidden" appear in the listing, so the check also proves
  // that dotfiles are deleted.
  EXPECT_EQ(QDir(scripts).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"session"});
  EXPECT_TRUE(QFile::exists(scripts + "/session/kept"));

  const QString missing = root.filePath("Manager/Contents");
  velmora::ClearFolder(missing);
  EXPECT_TRUE(QDir(missing).exists());
}

// Checks the length, that each character is an ASCII letter or digit, and that two calls in a row
// differ, which rules out a generator seeded once per second; zero and negative lengths give an
// empty string.
TEST(AppFolders, RandomStringsUseTheAlphabet) {
  const QString first = velmora::GenerateRandomString(16), second = velmora::GenerateRandomString(16);
  EXPECT_EQ(first.size(), 16);
  for (const QChar c : first) EXPECT_TRUE(c.isDigit() || (c.isLetter() && c.unicode() < 128)) << int(c.unicode());
  EXPECT_NE(first, second) << "names drawn in the same second differ";
  EXPECT_EQ(velmora::GenerateRandomString(0), "");
  EXPECT_EQ(velmora::GenerateRandomString(-3), "");
}

// A stand-in xdg-mime first on PATH names a desktop file as the desktop would; the handler is
// the program of that file's Exec key, the user's applications folder before the system's.
TEST(AppFolders, CallToHandlerIsTheProgramOfTheDesktopFileXdgMimeNames) {
  // XDG_DATA_DIRS starts with a folder that does not exist, so the lookup has to skip missing
  // entries before it reaches the system folder.
  QTemporaryDir user, system;
  const ScopedEnvironment userData("XDG_DATA_HOME", user.path().toUtf8());
  const ScopedEnvironment systemData("XDG_DATA_DIRS", "/nonexistent:" + system.path().toUtf8());
  ASSERT_TRUE(QDir().mkpath(user.filePath("applications")));
  ASSERT_TRUE(QDir().mkpath(system.filePath("applications")));
  WriteFile(user.filePath("applications/org.example.Caller.desktop"),
            "[Desktop Entry]\nName=Caller\nExec=/opt/example/bin/caller-app --call %u\n");
  // The same desktop file name exists in both folders: the user's copy must win, so "shadowed"
  // must never come out.
  WriteFile(system.filePath("applications/org.example.Caller.desktop"), "[Desktop Entry]\nExec=shadowed %u\n");
  // A quoted Exec path with a space: the handler is the file name without the quotes, and the %U
  // field code is dropped.
  WriteFile(system.filePath("applications/phone.desktop"), "[Desktop Entry]\nExec=\"/opt/my phone/Phone\" %U\n");
  // Exec is read only from the [Desktop Entry] group: an action group's Exec, a localized Exec[de]
  // and a key that merely starts with Exec are ignored, and the env prefix with its assignments is
  // skipped to reach envcaller.
  WriteFile(user.filePath("applications/envcaller.desktop"),
            "[Desktop Action call]\nExec=action\n[Desktop Entry]\nExec[de]=falsch\nExecutable=no\n"
            "Exec=env LANG=C FOO=1 /usr/bin/envcaller %u\n");
  WriteFile(user.filePath("applications/noexec.desktop"), "[Desktop Entry]\nName=x\n");
  const struct {
    const char* script;
    const char* expected;
  } cases[] = {
      {"echo org.example.Caller.desktop", "caller-app"},
      {"printf 'phone.desktop\\nother.desktop\\n'", "Phone"},
      {"echo /usr/share/applications/phone.desktop", "Phone"},
      {"echo envcaller", "envcaller"},
      {"echo noexec.desktop", ""},
      {"echo missing.desktop", ""},
      {"echo ..", ""},
      {"true", ""},                                        // no handler
      {"echo phone.desktop; exit 3", ""},                  // failed
      {"[ \"$*\" = 'query default x-scheme-handler/callto' ] && echo phone.desktop", "Phone"},  // the arguments
  };
  // Each case gets its own bin folder placed first on PATH, so the xdg-mime found is that case's
  // script; the cases show that only the first output line counts, a full path is cut to its file
  // name, a name without the .desktop suffix is still found, ".." gives nothing, and a nonzero
  // exit discards the output.
  for (const auto& c : cases) {
    QTemporaryDir bin;
    WriteFile(bin.filePath("xdg-mime"), QByteArray("#!/bin/sh\n") + c.script + "\n");
    QFile::setPermissions(bin.filePath("xdg-mime"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const ScopedEnvironment path("PATH", bin.path().toUtf8() + ":/usr/bin:/bin");
    EXPECT_EQ(velmora::GetCallToHandlerPath(), c.expected) << c.script;
  }
}

// Without xdg-mime there is no handler, and no start is tried: each start that fails leaves a
// descriptor behind in Qt 6.4.
TEST(AppFolders, WithoutXdgMimeThereIsNoHandlerAndNoDescriptorIsLeft) {
  QTemporaryDir empty;
  const ScopedEnvironment path("PATH", empty.path().toUtf8());
  // The open descriptors are counted through /proc/self/fd; twenty calls make even one leaked
  // descriptor per failed start show up as a difference.
  auto descriptors = [] { return QDir("/proc/self/fd").entryList(QDir::System | QDir::NoDotAndDotDot).size(); };
  const qsizetype before = descriptors();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(velmora::GetCallToHandlerPath(), "") << "no xdg-mime";
  EXPECT_EQ(descriptors(), before);
}

}  // namespace
