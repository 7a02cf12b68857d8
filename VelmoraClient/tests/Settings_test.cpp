// The user's settings: defaults on a first start, the round trip through user.conf, the
// speed-test flag as the file holds it, and the sections the client does not own.
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

#include "QStringPrinter.h"
#include "settings/SettingsUnit.h"

using velmora::TVelmoraSettings;

namespace {

// Each test gets its own temporary folder, so user.conf starts absent, and the folder goes away
// with the fixture.
class SettingsTest : public ::testing::Test {
 protected:
  QString FileName() const { return m_dir.filePath("user.conf"); }
  // WriteOnly truncates the file, so each call replaces the whole contents; ASSERT_TRUE in a void
  // helper stops only this helper when the open fails.
  void WriteFile(const QByteArray& text) const {
    QFile file(FileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  // Gives empty bytes when the file cannot be opened, so a later contains() check fails instead of
  // crashing.
  QByteArray ReadFile() const {
    QFile file(FileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir m_dir;
};

// Defaults come from a missing file, and nothing is written until the settings object is destroyed
// at the closing brace.
TEST_F(SettingsTest, FirstStartGivesDefaultsAndTheEndWritesAllFiveKeys) {
  {
    TVelmoraSettings settings(FileName());
    EXPECT_EQ(settings.Language, "");
    EXPECT_EQ(settings.AuthorName, "");
    EXPECT_EQ(settings.ContentsListURL, "");
    EXPECT_TRUE(settings.PerformSpeedTest);
    EXPECT_EQ(settings.AdminPassword.Reveal(), "VelmoraAdmin2026");
    EXPECT_FALSE(QFile::exists(FileName()));
  }
  const QSettings file(FileName(), QSettings::IniFormat);
  EXPECT_EQ(file.childGroups(), QStringList{"VelmoraClient"});
  // allKeys() counts the keys of every group, so with the single group above all five keys sit
  // under VelmoraClient.
  EXPECT_EQ(file.allKeys().size(), 5);
  // The raw bytes are read so that QSettings' own bool conversion cannot hide how the flag is
  // stored: as the digit 1.
  EXPECT_TRUE(ReadFile().contains("PerformSpeedTest=1"));
}

// Commas, quotes, equals signs, semicolons, a hash and a non-ASCII letter all go through INI
// escaping on the way out and must come back unchanged.
TEST_F(SettingsTest, SavedValuesComeBack) {
  {
    TVelmoraSettings settings(FileName());
    settings.Language = "fr";
    settings.AuthorName = QString::fromUtf8("Zoë, \"the\" author = 1; #2");
    settings.ContentsListURL = "kyrnlist://host/contents/api.php?cmd=getcontents&id=a,b";
    settings.PerformSpeedTest = false;
  }
  EXPECT_TRUE(ReadFile().contains("PerformSpeedTest=0"));
  TVelmoraSettings again(FileName());
  EXPECT_EQ(again.Language, "fr");
  EXPECT_EQ(again.AuthorName, QString::fromUtf8("Zoë, \"the\" author = 1; #2"));
  EXPECT_EQ(again.ContentsListURL, "kyrnlist://host/contents/api.php?cmd=getcontents&id=a,b");
  EXPECT_FALSE(again.PerformSpeedTest);
}

// The administrator password: the built-in value until user.conf names another (an empty one
// included); the file that holds it is the owner's alone.
TEST_F(SettingsTest, TheAdminPasswordComesFromTheFileAndStaysPrivate) {
  WriteFile("[VelmoraClient]\nAdminPassword=site secret,2\n");
  {
    TVelmoraSettings settings(FileName());
    EXPECT_EQ(settings.AdminPassword.Reveal(), "site secret,2");
    settings.AdminPassword.Set(QString::fromUtf8("nöuveau"));
  }
  // After the destructor's write, none of the group or other read and write bits may be set.
  EXPECT_EQ(QFile::permissions(FileName()) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());
  EXPECT_EQ(TVelmoraSettings(FileName()).AdminPassword.Reveal(), QString::fromUtf8("nöuveau"));
  // An empty value still counts as named, so it overrides the built-in password instead of falling
  // back to it.
  WriteFile("[VelmoraClient]\nAdminPassword=\n");
  EXPECT_EQ(TVelmoraSettings(FileName()).AdminPassword.Reveal(), "");
  TVelmoraSettings restored(FileName());
  restored.RestoreDefaults();
  EXPECT_EQ(restored.AdminPassword.Reveal(), "VelmoraAdmin2026");
}

// RestoreDefaults changes only the values in memory, and the destructor then writes them over what
// Save stored.
TEST_F(SettingsTest, RestoredDefaultsAreWrittenAtTheEnd) {
  {
    TVelmoraSettings settings(FileName());
    settings.Language = "fr";
    settings.AuthorName = "someone";
    settings.ContentsListURL = "kyrnlist://host/list";
    settings.PerformSpeedTest = false;
    settings.Save();
    settings.RestoreDefaults();
    TVelmoraSettings onDisk(FileName());  // RestoreDefaults itself writes nothing
    EXPECT_EQ(onDisk.Language, "fr");
  }
  TVelmoraSettings restored(FileName());
  // After RestoreDefaults the language is "en", unlike the empty language of a first start with no
  // file.
  EXPECT_EQ(restored.Language, "en");
  EXPECT_EQ(restored.AuthorName, "");
  EXPECT_EQ(restored.ContentsListURL, "");
  EXPECT_TRUE(restored.PerformSpeedTest);
}

// Groups and keys the client does not read must survive the write at the end unchanged.
TEST_F(SettingsTest, OtherSectionsAndKeysStay) {
  WriteFile("[Other]\nLanguage=de\nKeep=yes\n\n[VelmoraClient]\nExtra=42\n");
  {
    TVelmoraSettings settings(FileName());
    EXPECT_EQ(settings.Language, "");  // only the client's own section counts
    settings.AuthorName = "me";
  }
  const QSettings file(FileName(), QSettings::IniFormat);
  EXPECT_EQ(file.value("Other/Language").toString(), "de");
  EXPECT_EQ(file.value("Other/Keep").toString(), "yes");
  EXPECT_EQ(file.value("VelmoraClient/Extra").toString(), "42");
  EXPECT_EQ(file.value("VelmoraClient/AuthorName").toString(), "me");
}

// Only a stored decimal zero, even with spaces around it, reads as false; empty text, words, hex
// and fractions all read as true, so "0x0" gives true while " 0 " gives false.
TEST_F(SettingsTest, SpeedTestFlagAsTheFileHoldsIt) {
  const struct {
    const char* stored;
    bool expected;
  } cases[] = {{"0", false}, {"1", true}, {"7", true}, {"-1", true}, {" 0 ", false},
               {"", true},   {"no", true}, {"false", true}, {"0x0", true}, {"1.5", true}};
  for (const auto& c : cases) {
    // Each round replaces the file before a fresh object reads it, so the previous object's write
    // at destruction cannot leak into the next case.
    WriteFile(QByteArray("[VelmoraClient]\nPerformSpeedTest=") + c.stored + "\n");
    TVelmoraSettings settings(FileName());
    EXPECT_EQ(settings.PerformSpeedTest, c.expected) << "stored: '" << c.stored << "'";
  }
}

TEST_F(SettingsTest, UnquotedCommasInAHandWrittenValueAreKept) {
  // An unquoted comma would make plain QSettings read a list, yet the whole text must come back as
  // a single address.
  WriteFile("[VelmoraClient]\nContentsListURL=kyrnlist://host/list?id=a,b\n");
  TVelmoraSettings settings(FileName());
  EXPECT_EQ(settings.ContentsListURL, "kyrnlist://host/list?id=a,b");
}

// An author name past the cap in a hand-edited file comes back cut, at a whole character: a
// pair of UTF-16 units that the cap would split goes whole.
TEST_F(SettingsTest, ALongAuthorNameInTheFileIsCut) {
  // The cap counts UTF-16 units: 255 units before the two-unit smile would split the pair, so it
  // is dropped, while 254 units plus the smile fill exactly 256.
  const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
  const struct {
    QString stored;
    QString expected;
  } cases[] = {
      {QString(300, 'a'), QString(256, 'a')},
      {QString(256, 'b'), QString(256, 'b')},
      {QString(255, 'c') + smile + "d", QString(255, 'c')},
      {QString(254, 'e') + smile + "f", QString(254, 'e') + smile},
  };
  for (const auto& c : cases) {
    {
      // Written through QSettings so the value is escaped correctly; closing the scope flushes it
      // before the settings object reads it.
      QSettings file(FileName(), QSettings::IniFormat);
      file.setValue("VelmoraClient/AuthorName", c.stored);
    }
    TVelmoraSettings settings(FileName());
    EXPECT_EQ(settings.AuthorName, c.expected) << c.stored.size();
  }
}

// Saving into a folder that does not exist must neither throw nor ask the user, and neither may
// the write run by the destructor on reset.
TEST_F(SettingsTest, AnUnwritableFileIsNotReported) {
  auto settings = std::make_unique<TVelmoraSettings>(m_dir.filePath("missing/folder/user.conf"));
  settings->Language = "en";
  EXPECT_NO_THROW(settings->Save());
  EXPECT_NO_THROW(settings.reset());
}

TEST(SettingsDefaultList, IsAContentSiteListAddress) {
  const QString url = TVelmoraSettings::GetDefaultListURL();
  EXPECT_TRUE(url.startsWith("kyrnlist://")) << url.toStdString();
  EXPECT_TRUE(url.endsWith("/contents/api.php?cmd=getcontents&id=default")) << url.toStdString();
  const QString host = url.mid(11, url.indexOf('/', 11) - 11);
  EXPECT_FALSE(host.isEmpty());
}

TEST(SettingsDefaultList, TheEnvironmentNamesAnotherContentSiteOnlyWithAPlainHost) {
  // The process environment is shared by all tests, so the variable is saved here and restored at
  // the end.
  const QByteArray saved = qgetenv("VELMORA_CONTENT_SITE");
  qunsetenv("VELMORA_CONTENT_SITE");
  // With the variable unset this is the built-in host, which every rejected value must fall back
  // to.
  const QString built = TVelmoraSettings::GetContentSiteHost();
  struct Case {
    const char* value;
    bool taken;
  };
  // Taken are only a plain host or address with an optional numeric port; empty text, a path, a
  // non-numeric or six-digit port, a space and a user part are all rejected.
  const Case cases[] = {{"127.0.0.1:8123", true},       {"contents.example.org", true}, {"", false},
                        {"host/evil", false},           {"host:port", false},           {"a b", false},
                        {"host:123456", false},         {"user@host", false}};
  for (const Case& c : cases) {
    qputenv("VELMORA_CONTENT_SITE", c.value);
    const QString expected = c.taken ? QString::fromLatin1(c.value) : built;
    EXPECT_EQ(TVelmoraSettings::GetContentSiteHost(), expected) << c.value;
    EXPECT_EQ(TVelmoraSettings::GetDefaultListURL(),
              "kyrnlist://" + expected + "/contents/api.php?cmd=getcontents&id=default");
  }
  // qgetenv gives a null array when the variable was unset, distinct from an empty value, so that
  // case unsets the variable again.
  if (saved.isNull()) {
    qunsetenv("VELMORA_CONTENT_SITE");
  } else {
    qputenv("VELMORA_CONTENT_SITE", saved);
  }
}

}  // namespace
