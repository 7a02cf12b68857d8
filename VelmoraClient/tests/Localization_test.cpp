// Localisation: the folder scan and the choice of languages, the translation fallbacks, the
// translation of a control tree, the installation of the shipped files, and the shipped files
// themselves.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <VelmoraComponents/Q9ImageButton.h>
#include <kyrn_toolkit/Container.h>
#include <kyrn_toolkit/controls/ComboBox.h>
#include <kyrn_toolkit/controls/Label.h>
#include <kyrn_toolkit/controls/Panel.h>

#include "ClientFixture.h"
#include "binding/Kyrn_conf.h"
#include "localization/LocalizationUnit.h"

using velmora::TLanguage;
using velmora::TLocalization;

namespace {

// Collects the localisation's log lines (debug lines and warnings) while it lives.
class LogLines {
 public:
  // Clears the lines of any earlier collector, then installs a captureless lambda, because the
  // handler must be a plain function pointer; that is why the lines go to a static list. Messages
  // of any other category are dropped rather than passed on to the previous handler while this
  // object lives.
  LogLines() {
    s_lines.clear();
    m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
      if (QByteArray(context.category) == "velmora.localization") s_lines << text;
    });
  }
  // Puts back the handler that was there before, so later tests log as usual; the collected lines
  // stay until the next LogLines clears them.
  ~LogLines() { qInstallMessageHandler(m_previous); }
  const QStringList& Lines() const { return s_lines; }

 private:
  // Shared by every instance, so two collectors alive at once would fill and clear the same list.
  static inline QStringList s_lines;
  QtMessageHandler m_previous;
};

class LocalizationTest : public ::testing::Test {
 protected:
  // Binds the kyrn and kyrn_conf libraries once, before the suite's first test; nothing here
  // unloads them.
  static void SetUpTestSuite() {
    velmora::LoadKyrnLibrary();
    velmora::LoadKyrnConfLibrary();
  }

  // ASSERT_TRUE inside a void helper returns only from this helper, so the calling test goes on
  // after a failed open; the file is closed when QFile leaves scope.
  void WriteFile(const QString& name, const QByteArray& text) const {
    QFile file(m_dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  QString Folder() const { return m_dir.path(); }

  // The usual pair: English as the default language and Japanese.
  void WriteEnglishAndJapanese() const {
    // The bare name "locale" is the default language file. The Japanese "Missing" entry holds the
    // marker text itself, to show that the marker counts as no translation.
    WriteFile("locale", "Name\tEnglish\nCode\ten\nHello\tHello\nOnlyEnglish\tEnglish only\n");
    WriteFile("ja.locale", "Name\tJapanese\nCode\tja\nHello\tKonnichiwa\nMissing\t!LOCALIZATION_NOT_FOUND\n");
  }

  // A fresh temporary folder for each test, removed with the fixture.
  QTemporaryDir m_dir;
};

TEST_F(LocalizationTest, StartLanguageFromTheSetting) {
  const struct {
    const char* setting;
    const char* extraFile;  // name, then content, or null
    const char* extraText;
    const char* expectedName;
  } cases[] = {
      {"ja", nullptr, nullptr, "Japanese"},
      {"JA", nullptr, nullptr, "Japanese"},  // the start ignores letter case
      {"de", nullptr, nullptr, "English"},   // unknown: the default language
      {"en", nullptr, nullptr, "English"},
      {"", "nocode_locale", "Name\tNo code\n", "No code"},
      {"ja", "zz.locale", "Name\tLater Japanese\nCode\tja\n", "Later Japanese"},  // a later match wins
  };
  // Each case gets its own folder: the swap puts an empty folder into m_dir, and the previous one
  // is deleted when `dir` leaves scope at the end of the pass.
  for (const auto& c : cases) {
    QTemporaryDir dir;
    m_dir.swap(dir);
    WriteEnglishAndJapanese();
    if (c.extraFile != nullptr) WriteFile(c.extraFile, c.extraText);
    // Traced: "JA" matches "ja" whatever the case, so Japanese. "de" matches no code and falls
    // back to the default. "nocode_locale" has no Code, and so matches the empty setting.
    // "zz.locale" also has code "ja" and sorts after "ja.locale", so it is the match kept.
    TLocalization localization(Folder(), c.setting);
    bool found = false;
    // Codes can repeat (two "ja" files), so the current language is recognised by its code and
    // then checked by its name.
    for (int i = 0; i < localization.LanguageCount(); ++i)
      if (localization.LanguageAt(i).Code == localization.CurrentCode() &&
          localization.LanguageAt(i).Name == c.expectedName)
        found = true;
    EXPECT_TRUE(found) << "setting '" << c.setting << "' gave " << localization.CurrentCode().toStdString();
    EXPECT_EQ(localization.Translate("Name"), "!LOCALIZATION_NOT_FOUND_Name") << "tags are no text keys";
  }
}

TEST_F(LocalizationTest, TranslationFallsBackToTheDefaultLanguage) {
  WriteEnglishAndJapanese();
  TLocalization localization(Folder(), "ja");
  const struct {
    const char* key;
    const char* expected;
  } cases[] = {
      {"Hello", "Konnichiwa"},
      {"HELLO", "Konnichiwa"},                           // keys ignore letter case
      {"OnlyEnglish", "English only"},                   // only in the default language
      {"Missing", "!LOCALIZATION_NOT_FOUND_Missing"},    // the marker text counts as missing
      {"Nowhere", "!LOCALIZATION_NOT_FOUND_Nowhere"},
      {"", "!LOCALIZATION_NOT_FOUND_"},
  };
  // For example, "HELLO" finds the Japanese "Hello". "OnlyEnglish" is missing in Japanese and
  // comes from English. "Missing" holds the marker, so it falls through to the marker plus "_"
  // plus the key.
  for (const auto& c : cases) EXPECT_EQ(localization.Translate(c.key), c.expected) << c.key;
}

TEST_F(LocalizationTest, FirstTagAndLastTextOfADuplicateWin) {
  // The first Name and Code tags are kept, while later text lines replace earlier ones; "Text" and
  // "text" are one key.
  WriteFile("locale", "Name\tFirst\nCode\ten\nName\tSecond\nCode\tde\nText\tearly\ntext\tlate\n");
  const TLanguage language(m_dir.filePath("locale"));
  EXPECT_EQ(language.Name, "First");
  EXPECT_EQ(language.Code, "en");
  EXPECT_EQ(language.Lookup("TEXT"), "late");
  // Lookup on a single language gives the bare marker; Translate is what adds "_" and the key.
  EXPECT_EQ(language.Lookup("other"), "!LOCALIZATION_NOT_FOUND");
}

TEST_F(LocalizationTest, LanguageFileFormat) {
  // In order: a "#" line is skipped, a space may separate the key when there is no tab, "\r" is
  // dropped, an escaped "\n" becomes a line break, outer blanks are trimmed, and ";" cuts off the
  // rest of the text.
  WriteFile("locale",
            "# a comment\nName English\r\nTwoLines\tfirst\\nsecond\nSpaced  \t text with  blanks  \n"
            "Cut\tbefore ; after\n");
  const TLanguage language(m_dir.filePath("locale"));
  EXPECT_EQ(language.Name, "English");
  EXPECT_EQ(language.Code, "");
  EXPECT_EQ(language.Lookup("TwoLines"), "first\nsecond");
  EXPECT_EQ(language.Lookup("Spaced"), "text with  blanks");
  EXPECT_EQ(language.Lookup("Cut"), "before");
}

// Only "locale", "*.locale" and "*_locale" are taken, in file-name order: a_locale, b.locale,
// locale give A, B, English. notes.txt is skipped without a log line, and a folder with a matching
// name is logged as invalid.
TEST_F(LocalizationTest, ScanSkipsBadFilesAndKeepsFileNameOrder) {
  WriteFile("locale", "Name\tEnglish\nCode\ten\n");
  WriteFile("b.locale", "Name\tB\nCode\tb\n");
  WriteFile("a_locale", "Name\tA\nCode\ta\n");
  WriteFile("notes.txt", "Name\tNot a language\n");
  WriteFile("unreadable.locale", "Name\tHidden\n");
  // Empty permissions make the file unreadable to an ordinary user.
  QFile::setPermissions(m_dir.filePath("unreadable.locale"), QFileDevice::Permissions());
  ASSERT_TRUE(QDir(Folder()).mkdir("folder.locale"));
  // Created before the localisation, so the scan's own log lines are caught.
  const LogLines logged;
  TLocalization localization(Folder(), "en");
  QStringList names;
  for (int i = 0; i < localization.LanguageCount(); ++i) names << localization.LanguageAt(i).Name;
  // Root may read any file: the unreadable one is then a language like the others.
  names.removeAll("Hidden");
  EXPECT_EQ(names, (QStringList{"A", "B", "English"}));
  EXPECT_TRUE(logged.Lines().contains("Invalid language file: folder.locale")) << logged.Lines().join('|').toStdString();
  EXPECT_TRUE(logged.Lines().contains("Added language from b.locale"));
  EXPECT_FALSE(logged.Lines().join('|').contains("notes.txt"));
}

// Each of the three folders lacks a loadable "locale" file: one does not exist, one has only
// en.locale, and one has a folder named LOCALE. Each start throws the same message.
TEST_F(LocalizationTest, NoDefaultLanguageEndsTheStart) {
  const char* const expected = "Impossible to initialize localization.";
  EXPECT_EQ(ErrorOf([&] { TLocalization(m_dir.filePath("missing"), "en"); }), expected);
  WriteFile("en.locale", "Name\tEnglish\nCode\ten\n");
  EXPECT_EQ(ErrorOf([&] { TLocalization(Folder(), "en"); }), expected);
  ASSERT_TRUE(QDir(Folder()).mkdir("LOCALE"));  // a folder named locale loads nothing
  EXPECT_EQ(ErrorOf([&] { TLocalization(Folder(), "en"); }), expected);
}

// The start ignores letter case, but SetLanguage needs the exact code; a call naming the current
// code still runs OnLanguageChange, and an empty callback is allowed.
TEST_F(LocalizationTest, SetLanguageTakesExactCodesOnly) {
  WriteEnglishAndJapanese();
  TLocalization localization(Folder(), "en");
  int changes = 0;
  localization.OnLanguageChange = [&] { ++changes; };
  localization.SetLanguage("JA");
  EXPECT_EQ(localization.CurrentCode(), "en");
  EXPECT_EQ(changes, 0);
  localization.SetLanguage("ja");
  EXPECT_EQ(localization.CurrentCode(), "ja");
  EXPECT_EQ(localization.Translate("Hello"), "Konnichiwa");
  EXPECT_EQ(changes, 1);
  localization.SetLanguage("ja");  // already current: still announced
  EXPECT_EQ(changes, 2);
  localization.OnLanguageChange = nullptr;
  EXPECT_NO_THROW(localization.SetLanguage("en"));
  EXPECT_EQ(localization.Translate("Hello"), "Hello");
}

// A reader thread translates while the main thread switches language 2000 times; any text other
// than the two valid ones counts as wrong. The last pass, i = 1999, leaves English.
TEST_F(LocalizationTest, TranslationWhileTheLanguageChanges) {
  WriteEnglishAndJapanese();
  TLocalization localization(Folder(), "en");
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    while (!stop) {
      const QString text = localization.Translate("Hello");
      if (text != "Hello" && text != "Konnichiwa") ++wrong;
    }
  });
  for (int i = 0; i < 2000; ++i) localization.SetLanguage(i % 2 ? "en" : "ja");
  stop = true;
  reader.join();
  EXPECT_EQ(wrong, 0);
}

// Keys are component names. Combo box items use the box name plus "Item" and the item index, so
// "LanguageComboBox" changes only item 1. The Panel key changes nothing the test reads.
TEST_F(LocalizationTest, ControlTreeIsTranslatedByComponentName) {
  WriteFile("locale",
            "Code\ten\nTitleLabel\tTitle\nOkButton\tOK\nInnerLabel\tInner\nSpeedTestComboBoxItem0\tYes\n"
            "SpeedTestComboBoxItem1\tNo\nLanguageComboBoxItem1\tSecond\nPanel\tNever shown\n");
  TLocalization localization(Folder(), "en");

  // The constructor argument and setParentControl are given separately; inner and speedTest hang
  // under panel in the control tree, and their translation shows that the walk reaches nested
  // controls.
  kyrn::ui::Container root;
  auto* title = new kyrn::ui::Label(&root);
  title->setName("TitleLabel");
  title->setText("design");
  title->setParentControl(&root);
  auto* untranslated = new kyrn::ui::Label(&root);
  untranslated->setName("OtherLabel");
  untranslated->setText("design text");
  untranslated->setParentControl(&root);
  auto* button = new TQ9ImageButton(&root);
  button->setName("OkButton");
  button->setText("OkButton");
  button->setParentControl(&root);
  auto* panel = new kyrn::ui::Panel(&root);
  panel->setName("Panel");
  panel->setParentControl(&root);
  auto* inner = new kyrn::ui::Label(&root);
  inner->setName("InnerLabel");
  inner->setParentControl(panel);
  auto* speedTest = new kyrn::ui::ComboBox(&root);
  speedTest->setName("SpeedTestComboBox");
  speedTest->addItem("on");
  speedTest->addItem("off");
  speedTest->setParentControl(panel);
  auto* language = new kyrn::ui::ComboBox(&root);
  language->setName("LanguageComboBox");
  language->addItem("first");
  language->addItem("second");
  language->addItem("third");
  language->setParentControl(&root);

  // Only controls whose name is a key change; OtherLabel keeps its design text.
  localization.LocalizeTree(&root);
  EXPECT_EQ(title->text(), "Title");
  EXPECT_EQ(untranslated->text(), "design text");
  EXPECT_EQ(button->text(), "OK");
  EXPECT_EQ(inner->text(), "Inner");
  EXPECT_EQ(speedTest->items()[0].text, "Yes");
  EXPECT_EQ(speedTest->items()[1].text, "No");
  EXPECT_EQ(language->items()[0].text, "first");
  EXPECT_EQ(language->items()[1].text, "Second");
  EXPECT_EQ(language->items()[2].text, "third");
  EXPECT_NO_THROW(localization.LocalizeTree(nullptr));
}

// Shipped files replace changed ones ("locale"), add missing ones ("fr.locale") and leave the
// user's own files ("own.locale") alone.
TEST_F(LocalizationTest, InstallCopiesMissingAndChangedFilesOnly) {
  QTemporaryDir shipped;
  const auto write = [](const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  };
  const auto read = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  };
  write(shipped.filePath("locale"), "Code\ten\nA\tnew\n");
  write(shipped.filePath("fr.locale"), "Code\tfr\n");
  const QString target = m_dir.filePath("deep/locale");
  ASSERT_TRUE(QDir().mkpath(target));
  write(target + "/locale", "Code\ten\nA\told\n");
  write(target + "/own.locale", "Code\tde\n");

  velmora::InstallLanguageFiles(shipped.path(), target);
  EXPECT_EQ(read(target + "/locale"), "Code\ten\nA\tnew\n");
  EXPECT_EQ(read(target + "/fr.locale"), "Code\tfr\n");
  EXPECT_EQ(read(target + "/own.locale"), "Code\tde\n");

  const QString fresh = m_dir.filePath("fresh/a/b");
  // The target "fresh/a/b" does not exist yet; the later read shows that the install creates it.
  velmora::InstallLanguageFiles(shipped.path(), fresh);
  EXPECT_EQ(read(fresh + "/fr.locale"), "Code\tfr\n");
  EXPECT_NO_THROW(velmora::InstallLanguageFiles(m_dir.filePath("no-such-folder"), fresh));
}

// The texts of a language file beside the program, by key.
QMap<QString, QString> ShippedTexts(const QString& fileName) {
  // Reads the file beside the test binary, so the build must copy the language files there. A
  // failed open is reported and the function goes on with an empty map.
  const QString path = QCoreApplication::applicationDirPath() + "/locale/" + fileName;
  QMap<QString, QString> texts;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
  // The key is taken up to the first tab; a repeated key keeps the value inserted last, as
  // QMap::insert replaces.
  for (const QByteArray& line : file.readAll().split('\n')) {
    const qsizetype tab = line.indexOf('\t');
    if (!line.isEmpty()) texts.insert(QString::fromUtf8(line.left(tab)), tab < 0 ? QString() : QString::fromUtf8(line.mid(tab + 1)));
  }
  return texts;
}

// The language files beside the program: English is the default, every language holds the
// same keys, and every key the client shows is there.
TEST_F(LocalizationTest, ShippedLanguageFiles) {
  // Compared as sets, so the order of the lines and repeated keys do not matter.
  const QString shipped = QCoreApplication::applicationDirPath() + "/locale";
  const auto keysOf = [](const QString& fileName) {
    const QStringList keys = ShippedTexts(fileName).keys();
    return QSet<QString>(keys.begin(), keys.end());
  };
  const QSet<QString> english = keysOf("locale");
  EXPECT_EQ(keysOf("fr.locale"), english);

  // Starting with "fr" must select French; switching to English then makes the checks on the used
  // keys run against the default file.
  TLocalization localization(shipped, "fr");
  EXPECT_EQ(localization.CurrentCode(), "fr");
  EXPECT_EQ(localization.Translate("AuthenticateCancelButton"), "Annuler");
  localization.SetLanguage("en");
  const char* const used[] = {
      "PrivateLabel", "UsernameLabel", "PasswordLabel", "AuthenticateButton", "AuthenticateCancelButton",
      "AllContentsButton", "ListItemCountString", "UserListClearConfirmString", "PublishedDateString",
      "CopyrightString", "UnknownProtocol", "PlayListSaveError", "CannotConnectToServerString", "InvalidPasswordString", "InvalidPassword3TimesString",
      "CannotRetrieveServers", "CannotReadListString", "Q9DefaultListString", "UserDefaultListString",
      "BasicInfosErrorString", "ProgramErrorString", "InvalidProgramString", "InvalidConstantsString",
      "BuildFailedString", "ProgramMessagesString"};
  // The prefix catches both the bare marker and the marker plus "_" plus the key.
  for (const char* key : used) EXPECT_FALSE(localization.Translate(key).startsWith("!LOCALIZATION")) << key;
  EXPECT_EQ(localization.Translate("PrivateLabel"), "Private content");
  EXPECT_EQ(localization.Translate("AuthenticateButton"), "Log in");
  QStringList names;
  for (int i = 0; i < localization.LanguageCount(); ++i)
    names << localization.LanguageAt(i).Code + "=" + localization.LanguageAt(i).Name;
  // French comes first because "fr.locale" sorts before "locale".
  EXPECT_EQ(names, (QStringList{"fr=" + QString::fromUtf8("Français"), "en=English"}));
}

// A count is shown through the form of its number (LocalizedCount: the key for many, with "One"
// or "None" for one or none), and each form takes the count as its plural does: a form without
// the count's place makes Qt complain of a missing argument at every message.
TEST_F(LocalizationTest, EveryFormOfACountTakesTheCount) {
  // Each key ending in "One" or "None" whose stem is also a key is paired with that stem. For
  // example, "ListItemCountStringOne" chopped by 3 gives "ListItemCountString", and both must
  // agree on holding "%1".
  for (const char* fileName : {"locale", "fr.locale"}) {
    const QMap<QString, QString> texts = ShippedTexts(QString::fromLatin1(fileName));
    for (auto text = texts.begin(); text != texts.end(); ++text) {
      for (const QLatin1StringView form : {QLatin1StringView("One"), QLatin1StringView("None")}) {
        // endsWith is case-sensitive, so a key ending in "None" matches only the "None" form: its
        // last three letters are "one", not "One".
        if (!text.key().endsWith(form)) continue;
        const QString plural = text.key().chopped(form.size());
        if (!texts.contains(plural)) continue;
        EXPECT_EQ(text.value().contains("%1"), texts.value(plural).contains("%1"))
            << fileName << ": " << text.key().toStdString() << " \"" << text.value().toStdString() << "\"";
      }
    }
  }
}

}  // namespace
