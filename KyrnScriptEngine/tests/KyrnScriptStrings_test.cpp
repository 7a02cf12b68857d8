// The localised strings of a script package: languages, fallbacks, placeholders, the log
// lines, and malformed packages.
#include <QRegularExpression>

#include "types/KyrnScriptStrings.h"
#include "base/KyrnStringFormat.h"
#include "ScriptDataFixture.h"

namespace {

// Builds a strings.xml document from a language code, a display name and already-escaped string
// elements. Nothing is escaped here, so the French name is passed as UTF-8 bytes and text as
// "&amp;".
QByteArray StringsXml(const QByteArray& code, const QByteArray& name, const QByteArray& strings) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<strings code=\"" + code + "\" name=\"" + name + "\">\n" +
         strings + "</strings>\n";
}

class ScriptStringsTest : public ScriptDataTest {
 protected:
  // The default language's strings.xml sits directly in this folder; each other language sits in a
  // subfolder such as "fr/".
  QString Resources() const { return m_package + "/game.velscriptresources/"; }
  // The subfolder must be empty or end in "/" because it is joined straight onto Resources().
  void Language(const QString& subfolder, const QByteArray& xml) { WriteBytes(Resources() + subfolder + "strings.xml", xml); }

  // English is the default at the root and defines Title twice. French lacks Only and adds Extra,
  // which English never defines. The ".svn/" file is not XML, yet the test below expects two
  // languages, so that folder counts for none.
  void TwoLanguages() {
    Language("", StringsXml("en", "English",
                            "<string name=\"Title\">Welcome</string>\n"
                            "<string name=\"Title\">Second title</string>\n"
                            "<string name=\"Score\">%d points in %f s</string>\n"
                            "<string name=\"Percent\">%d%%</string>\n"
                            "<string name=\"Raw\">100%%</string>\n"
                            "<string name=\"Only\">only in English</string>\n"));
    Language("fr/", StringsXml("fr", "Fran\xc3\xa7" "ais",
                               "<string name=\"Title\">Bienvenue &amp; bonjour</string>\n"
                               "<string name=\"Score\">%d points en %f s</string>\n"
                               "<string name=\"Percent\">%d %%</string>\n"
                               "<string name=\"Raw\">100 %%</string>\n"
                               "<string name=\"Extra\">unknown</string>\n"));
    Language(".svn/", "not xml at all <");
  }
};

}  // namespace

TEST_F(ScriptStringsTest, TwoLanguagesWithTheirFallbacks) {
  TwoLanguages();
  // Setting code "xx" and then index 5, with only two languages, still prints "fr": an unknown
  // code and an out-of-range index leave the choice unchanged.
  ASSERT_TRUE(RunInPackage(R"(void main() {
    ScriptStrings@ s = Localization.Strings;
    Script.Print(Localization.LanguageCount + " " + Localization.LanguageIndex + " " + Localization.LanguageCode + " " + Localization.LanguageName);
    Script.Print(s.Title + "|" + s.Score(12, 1.5f) + "|" + s.Percent(50) + "|" + s.Raw);
    Localization.LanguageCode = "fr";
    Script.Print(Localization.LanguageIndex + " " + Localization.LanguageName);
    Script.Print(s.Title + "|" + s.Score(12, 1.5f) + "|" + s.Percent(50) + "|" + s.Raw + "|" + s.Only);
    Localization.LanguageCode = "xx";
    Localization.LanguageIndex = 5;
    Script.Print(Localization.LanguageCode);
  })")) << LogText().toStdString();
  // Only lines whose first character is neither K nor S are compared. Raw has no placeholder, so
  // its "%%" is printed as written. Percent's "%d%%" is formatted into "50%", and "%f" gives two
  // decimals, "1.50".
  EXPECT_EQ(Printed().filter(QRegularExpression("^[^KS]")),
            QStringList({"2 0 en English", "Welcome|12 points in 1.50 s|50%|100%%", "1 Fran\u00e7ais",
                         "Bienvenue & bonjour|12 points en 1.50 s|50 %|100 %%|only in English", "fr"}));
  // The duplicate Title, the Extra missing from the default and the Only missing from French are
  // reported when the package loads.
  EXPECT_TRUE(LogHas("KyrnScriptResources Warning: string Title is defined several times in language en-English"));
  EXPECT_TRUE(LogHas("KyrnScriptResources Error: string undefined in default language is ignored (Extra: unknown)"));
  EXPECT_TRUE(LogHas("KyrnScriptResources Warning: string Only undefined in language fr-Fran\u00e7ais"));
  // This second message for Only comes when the script reads s.Only in French and the English text
  // is used.
  EXPECT_TRUE(LogHas("String Only undefined in language fr-Fran\u00e7ais, using default language"));

  // The host selects by code too.
  EXPECT_TRUE(m_instance->SetLanguage("en"));
  EXPECT_EQ(m_instance->GetLanguage(), "en");
  // An unknown code returns false and keeps the language already chosen.
  EXPECT_FALSE(m_instance->SetLanguage("de"));
  EXPECT_EQ(m_instance->GetLanguage(), "en");
}

// Declaration turns a value's placeholders into a script signature. A value with no %d or %f
// becomes a getter. Each %d becomes an int parameter and each %f a float, named var1, var2 and so
// on. A value with width, precision, %s or %x gets no parameters. Eighteen %d give only sixteen
// parameters.
TEST_F(ScriptStringsTest, DeclarationsFollowThePlaceholders) {
  struct Case {
    const char* value;
    const char* declaration;
  } const cases[] = {
      {"plain", "string get_N()"},
      {"%d then %f", "string N(int var1,float var2)"},
      {"%f%d%%d", "string N(float var1,int var2,int var3)"},
      {"%5d %.2f %s %x", "string get_N()"},
      {"%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d", "string N(int var1,int var2,int var3,int var4,int var5,int var6,"
                                               "int var7,int var8,int var9,int var10,int var11,int var12,"
                                               "int var13,int var14,int var15,int var16)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TKyrnScriptResourceStrings::Declaration({"N", c.value}), c.declaration) << c.value;
  }
}

// "budget_total", "target_get_score" and "get_name" all contain "get_", yet each is reached by its
// plain name: two as getters and one as a method.
TEST_F(ScriptStringsTest, NamesThatHoldGetUnderscoreFindTheirString) {
  Language("", StringsXml("en", "English",
                          "<string name=\"budget_total\">Budget</string>\n"
                          "<string name=\"target_get_score\">%d hits</string>\n"
                          "<string name=\"get_name\">Named</string>\n"));
  ASSERT_TRUE(RunInPackage(R"(void main() {
    ScriptStrings@ s = Localization.Strings;
    Script.Print(s.budget_total + "|" + s.target_get_score(3) + "|" + s.get_name);
  })")) << LogText().toStdString();
  EXPECT_TRUE(Printed().contains("Budget|3 hits|Named")) << Printed().join('\n').toStdString();
}

// With only a subfolder language, French becomes the default. The unreadable ".svn/" file does not
// stop it.
TEST_F(ScriptStringsTest, OnlyASubfolderMakesItTheDefault) {
  Language("fr/", StringsXml("fr", "Fran\xc3\xa7" "ais", "<string name=\"Title\">Bienvenue</string>"));
  Language(".svn/", "<<<");
  ASSERT_TRUE(RunInPackage("void main() { Script.Print(Localization.LanguageCode + ' ' + Localization.Strings.Title); }"))
      << LogText().toStdString();
  EXPECT_TRUE(Printed().contains("fr Bienvenue"));
}

// With no strings.xml, no localization class is registered, so a script naming Localization fails
// to build and the host has no language to select.
TEST_F(ScriptStringsTest, AnEmptyFolderRegistersNothing) {
  QDir().mkpath(Resources());
  EXPECT_FALSE(RunInPackage("void main() { Script.Print(Localization.LanguageCode); }"));
  EXPECT_TRUE(LogHas("  ** WARNING ** No language ressources for this script, no localization class registered"));
  EXPECT_FALSE(m_instance->SetLanguage("en"));
  EXPECT_EQ(m_instance->GetLanguage(), "");
}

TEST_F(ScriptStringsTest, MalformedFilesFailTheSectionWithoutHarm) {
  // The cases are an empty file, mismatched tags, an element after the root and an undefined
  // entity. The last is nested entities: a is 10 characters, b 100, up to f at 1,000,000, so eight
  // &f; would expand to 8,000,000 characters.
  const QByteArray bad[] = {
      "", "<strings code='en'><string name='A'>x</strings>", "<strings code='en'></strings><extra/>",
      "<strings code='en'><string name='A'>&undefined;</string></strings>",
      "<!DOCTYPE s [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
      "<strings><string name='A'>&f;&f;&f;&f;&f;&f;&f;&f;</string></strings>",
  };
  // One string more than a language may hold (registering each is costly to the engine).
  QByteArray tooMany = "<strings code='en'>";
  // The loop runs from 0 through kMaxStrings inclusive, which writes kMaxStrings + 1 strings.
  for (int i = 0; i <= TKyrnScriptResourceStrings::kMaxStrings; ++i) {
    tooMany += "<string name='n" + QByteArray::number(i) + "'>x</string>";
  }
  tooMany += "</strings>";
  QByteArray cases[std::size(bad) + 1];
  std::copy(std::begin(bad), std::end(bad), cases);
  cases[std::size(bad)] = tooMany;
  for (const QByteArray& xml : cases) {
    Language("", xml);
    const QString script = m_package + "/game.velscript";
    WriteBytes(script, "void main() {}");
    // Each case starts a fresh module, so a failure in one case cannot leave state for the next.
    ASSERT_TRUE(m_instance->StartNewModule("MainModule"));
    bool threw = false;
    try {
      m_instance->AddSectionFromFile(script.toStdString());
    } catch (const std::runtime_error&) {
      threw = true;
    }
    // Every case must throw from AddSectionFromFile and leave no language selected.
    EXPECT_TRUE(threw) << xml.left(60).toStdString();
    EXPECT_EQ(m_instance->GetLanguage(), "");
  }
}

TEST_F(ScriptStringsTest, ATranslationWithOtherPlaceholdersEndsTheCall) {
  Language("", StringsXml("en", "English", "<string name=\"Score\">%d points</string>"));
  // The signature comes from the default's "%d", so Score takes an int. The German "%s" then fails
  // when formatted, which ends the script with an exception.
  Language("de/", StringsXml("de", "Deutsch", "<string name=\"Score\">%s Punkte</string>"));
  EXPECT_FALSE(RunInPackage("void main() { Localization.LanguageCode = 'de'; Script.Print(Localization.Strings.Score(3)); }"));
  EXPECT_TRUE(AppException()) << LogText().toStdString();
}

TEST(KyrnFormat, TakesArgumentsByType) {
  using A = KyrnFormatArg;
  struct Case {
    QString format;
    std::vector<A> args;
    QString text;
  } const cases[] = {
      {"%d%%", {A::Int(50)}, "50%"},
      {"%5d|%-5d|%.3d", {A::Int(7), A::Int(-7), A::Int(7)}, "    7|-7   |007"},
      {"%x %u", {A::Int(255), A::Int(-1)}, "FF 4294967295"},
      {"%f %.1f %8.3f", {A::Real(1.5), A::Real(2.24), A::Real(-3.14159)}, "1.50 2.2   -3.142"},
      {"%1:d %0:d %d", {A::Int(1), A::Int(2)}, "2 1 2"},
      {"%*d", {A::Int(4), A::Int(9)}, "   9"},
      {"%e", {A::Real(1234.5)}, "1.23450000000000E+003"},
      {"no placeholders", {}, "no placeholders"},
  };
  for (const Case& c : cases) EXPECT_EQ(KyrnFormat(c.format, c.args), c.text) << c.format.toStdString();

  struct Bad {
    QString format;
    std::vector<A> args;
  } const bad[] = {
      {"%d", {A::Real(1)}}, {"%f", {A::Int(1)}}, {"%s", {A::Int(1)}}, {"%p", {A::Int(1)}},
      {"%d %d", {A::Int(1)}}, {"%", {A::Int(1)}}, {"%5", {A::Int(1)}}, {"%99999d", {A::Int(1)}},
      {"%n", {}},
  };
  for (const Bad& b : bad) EXPECT_THROW(KyrnFormat(b.format, b.args), KyrnFormatError) << b.format.toStdString();
}

// A specifier pads to at most 1024 characters but may take one argument again: a format may add
// at most 65,536 characters to its own length, however long the format itself is.
TEST(KyrnFormat, AddsAtMostItsBoundToItsOwnLength) {
  const std::vector<KyrnFormatArg> one = {KyrnFormatArg::Int(7)};
  // 2000 specifiers of 1024 characters each would add 2,048,000 characters, far over the 65,536
  // bound.
  EXPECT_THROW(KyrnFormat(QString("%0:1024d").repeated(2000), one), KyrnFormatError);
  // 64 specifiers yield 65,536 characters from a 512-character format, an addition of 65,024, so
  // this stays within the bound.
  EXPECT_EQ(KyrnFormat(QString("%0:1024d").repeated(64), one).size(), 64 * 1024);
  const QString text(1 << 20, 'a');
  // A 1 MiB format with one "%d" is accepted, because the bound limits what formatting adds, not
  // the format's own length.
  EXPECT_EQ(KyrnFormat(text + "%d", one), text + "7");
}
