// The host: building, running, the log line formats, the global functions and resources.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "ScriptTestFixture.h"

namespace {

// Parent folders are made first so nested paths such as pkg/lib/util.as can be written; a failed
// open returns only from this helper, not from the calling test.
void WriteFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

}  // namespace

// The printed texts reach the log exactly as written: percent signs and format specifiers are not
// expanded and non-ASCII text keeps its characters. The build's success line always comes first.
TEST_F(ScriptHostTest, RunsMainAndPrintsTextsUnchanged) {
  ASSERT_TRUE(Run("void main() { Script.Print('100% of %s and %d'); Script.Print('é'); }"));
  EXPECT_EQ(Log(), QStringList({"Script loaded and built successfully.", "100% of %s and %d", "é"}));
}

// Collects the debug messages of the host's logging category while it lives.
class DebugCategoryCapture {
 public:
  // s_lines is set before the filter and handler are installed, so Collect has somewhere to append
  // as soon as it is active. Installing the filter also runs it over the categories that already
  // exist.
  DebugCategoryCapture() {
    s_lines = &m_lines;
    s_previousFilter = QLoggingCategory::installFilter(&Enable);
    m_previousHandler = qInstallMessageHandler(&Collect);
  }
  // Teardown runs in reverse order of setup: the handler goes first so Collect stops receiving,
  // then the filter, and s_lines is cleared last.
  ~DebugCategoryCapture() {
    qInstallMessageHandler(m_previousHandler);
    QLoggingCategory::installFilter(s_previousFilter);
    s_lines = nullptr;
  }
  const QStringList& Lines() const { return m_lines; }

 private:
  // The previous filter runs first so its settings still apply. Debug output is then forced on for
  // kyrn.script alone; without this the category would drop those messages before any handler sees
  // them.
  static void Enable(QLoggingCategory* category) {
    if (s_previousFilter != nullptr) s_previousFilter(category);
    if (qstrcmp(category->categoryName(), "kyrn.script") == 0) category->setEnabled(QtDebugMsg, true);
  }
  // Only debug messages of kyrn.script are kept. Every other message is swallowed here and is not
  // passed on to the previous handler.
  static void Collect(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (s_lines != nullptr && type == QtDebugMsg && qstrcmp(context.category, "kyrn.script") == 0) s_lines->append(text);
  }
  // These are static because Qt's filter and handler are plain function pointers with no context,
  // so only one capture can be active at a time.
  static inline QStringList* s_lines = nullptr;
  static inline QLoggingCategory::CategoryFilter s_previousFilter = nullptr;
  QStringList m_lines;
  QtMessageHandler m_previousHandler;
};

// With the log handler cleared, nothing reaches m_raw. The same lines, without any prefix, go to
// the debug category instead.
TEST_F(ScriptHostTest, WithoutHandlerMessagesGoToTheDebugCategoryWithoutPrefix) {
  m_instance->SetLogHandler({});
  DebugCategoryCapture capture;
  ASSERT_TRUE(Run("void main() { Script.Print('quiet'); }"));
  EXPECT_TRUE(m_raw.isEmpty());
  EXPECT_EQ(capture.Lines(), QStringList({"Script loaded and built successfully.", "quiet"}));
}

// Building without main succeeds; only running it fails, with the missing-main message.
TEST_F(ScriptHostTest, MissingMainIsReported) {
  ASSERT_TRUE(Build("void other() {}"));
  EXPECT_FALSE(m_instance->RunMain());
  EXPECT_TRUE(LogHas("The script must have the function void main(). Please add it and try again."));
}

// When no module was ever built, RunMain reports the same message as a module that lacks main.
TEST_F(ScriptHostTest, RunMainBeforeAnyBuildFails) {
  EXPECT_FALSE(m_instance->RunMain());
  EXPECT_TRUE(LogHas("The script must have the function void main(). Please add it and try again."));
}

// The compiler message format is: section name, (row, column), then a type word padded to the same
// width ("ERR ", "INFO", "WARN"). The undefined name sits on row 3 of the section and the function
// header on row 1.
TEST_F(ScriptHostTest, CompilerErrorsCarrySectionRowColumnAndTypeWord) {
  EXPECT_FALSE(Build("void main()\n{\n  int x = undefinedThing;\n}\n", "constants"));
  EXPECT_TRUE(LogHas("Cannot build code. Please correct the errors in the script and try again."));
  // The column is matched as \d+ so the test does not depend on where the compiler points within
  // the row.
  const QRegularExpression error(R"(^constants \(3, \d+\) : ERR  : .*undefinedThing.*$)");
  EXPECT_TRUE(Log().indexOf(error) >= 0) << LogText().toStdString();
  const QRegularExpression info(R"(^constants \(1, 1\) : INFO : .*main.*$)");
  EXPECT_TRUE(Log().indexOf(info) >= 0) << LogText().toStdString();
}

TEST_F(ScriptHostTest, SectionsFromFilesAreNamedWithoutTheirFolder) {
  QTemporaryDir dir;
  const QString script = dir.filePath("game.velscript");
  WriteFile(script, "void main()\n{\n  int unused = 1.5;\n  Object@ o;\n  Script.Print(o.toString());\n}\n");
  ASSERT_TRUE(m_instance->StartNewModule("MainModule"));
  ASSERT_TRUE(m_instance->AddSectionFromFile(script.toStdString()));
  ASSERT_TRUE(m_instance->BuildModule());
  EXPECT_TRUE(Log().indexOf(QRegularExpression(R"(^game\.velscript \(3, \d+\) : WARN : .+$)")) >= 0)
      << LogText().toStdString();
  EXPECT_FALSE(m_instance->RunMain());
  EXPECT_TRUE(LogHas("A \"Null pointer access\" exception has occured in main (game.velscript, line 5)."))
      << LogText().toStdString();
}

// A file that cannot be read fails AddSectionFromFile itself, before any build, with the section
// message.
TEST_F(ScriptHostTest, MissingScriptFileFailsWithTheSectionText) {
  ASSERT_TRUE(m_instance->StartNewModule("MainModule"));
  EXPECT_FALSE(m_instance->AddSectionFromFile("/nonexistent/folder/x.velscript"));
  EXPECT_TRUE(LogHas("Cannot add code section from file. Please correct the errors in the script and try again."));
}

// Includes resolve against the including file's folder, so 'lib/util.as' finds pkg/lib/util.as. A
// path climbing out with ../, or a link inside pkg whose target lies outside, is refused while the
// section is added.
TEST_F(ScriptHostTest, IncludesStayInsideThePackageFolder) {
  QTemporaryDir dir;
  WriteFile(dir.filePath("pkg/lib/util.as"), "void Util() { Script.Print('util'); }\n");
  WriteFile(dir.filePath("outside.as"), "void Outside() {}\n");
  WriteFile(dir.filePath("pkg/good.velscript"), "#include 'lib/util.as'\nvoid main() { Util(); }\n");
  WriteFile(dir.filePath("pkg/bad.velscript"), "#include '../outside.as'\nvoid main() { Outside(); }\n");
  // The link sits inside pkg but points at a file outside it, so the refusal must look at where
  // the link actually leads.
  ASSERT_TRUE(QFile::link(dir.filePath("outside.as"), dir.filePath("pkg/link.as")));
  WriteFile(dir.filePath("pkg/linked.velscript"), "#include 'link.as'\nvoid main() { Outside(); }\n");

  ASSERT_TRUE(m_instance->StartNewModule("m"));
  ASSERT_TRUE(m_instance->AddSectionFromFile(dir.filePath("pkg/good.velscript").toStdString()));
  ASSERT_TRUE(m_instance->BuildModule()) << LogText().toStdString();
  ASSERT_TRUE(m_instance->RunMain());
  EXPECT_TRUE(LogHas("util"));

  // Each refused file gets a fresh module, so the good module's state does not affect the check.
  for (const char* name : {"pkg/bad.velscript", "pkg/linked.velscript"}) {
    ASSERT_TRUE(m_instance->StartNewModule("m"));
    EXPECT_FALSE(m_instance->AddSectionFromFile(dir.filePath(name).toStdString())) << name;
    EXPECT_TRUE(LogText().contains("Include refused")) << name;
  }
}

TEST_F(ScriptHostTest, GlobalFunctions) {
  ASSERT_TRUE(Run(R"(
    void main() {
      Script.Print(IntToStr(Round(0.5)) + ' ' + IntToStr(Round(-0.5)) + ' ' + IntToStr(Round(1.49)) + ' ' +
                   IntToStr(Round(2.5)) + ' ' + IntToStr(Round(-2.5)));
      Script.Print(IntToStr(StrToInt('-42')) + ' ' + IntToStr(-7));
      Script.Print(FloatToStr(0.1f) + ' ' + FloatToStr(StrToFloat('2.5')));
      Script.Print(StrCmp('a', 'b') < 0 ? 'less' : 'not less');
      Script.Print(StrCmp('b', 'b') == 0 ? 'same' : 'differs');
    })"));
  EXPECT_EQ(Printed(), QStringList({"1 0 1 3 -2", "-42 -7", "0.100000001490116 2.5", "less", "same"}));
}

// The locale in effect for one test; the previous default comes back afterwards.
class ScopedDefaultLocale {
 public:
  // m_previous is default-constructed before this body runs, so it captures the old default locale
  // before setDefault replaces it.
  explicit ScopedDefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
  ~ScopedDefaultLocale() { QLocale::setDefault(m_previous); }

 private:
  QLocale m_previous;
};

class ScriptValueTest : public ScriptHostTest {
 protected:
  // Runs a main that prints the expression on its line 2; a null `printed` expects the call to
  // end in the exception a throwing native raises.
  void ExpectPrints(const char* expression, const char* printed) {
    // m_raw is cleared so that Printed() and LogHas see only this run.
    m_raw.clear();
    const bool ran = Run(std::string("void main() {\n  Script.Print(") + expression + ");\n}");
    if (printed != nullptr) {
      EXPECT_TRUE(ran) << LogText().toStdString();
      EXPECT_EQ(Printed(), QStringList({printed}));
    } else {
      EXPECT_FALSE(ran);
      EXPECT_TRUE(LogHas("A \"Caught an exception from the application\" exception has occured in main (script, line 2)."))
          << LogText().toStdString();
    }
  }
};

// Number texts take the decimal separator of the locale but never group digits, also in
// locales whose own number format does: FloatToStr writes no group separator and StrToFloat
// refuses one.
TEST_F(ScriptValueTest, NumberTextsNeverGroupDigits) {
  // With German, the decimal separator is a comma, both in FloatToStr(StrToFloat('2,5')) and in
  // 1234567,5. An input with group separators, such as '1,000.5' or '1.000,5', throws instead of
  // being read.
  const struct {
    QLocale locale;
    const char* expression;
    const char* printed;  // null: a script exception
  } cases[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), "FloatToStr(123456.7890625f)", "123456.7890625"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "FloatToStr(16777216.0f)", "16777216"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "FloatToStr(-1234.5f)", "-1234.5"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "FloatToStr(StrToFloat('1000.5'))", "1000.5"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "FloatToStr(StrToFloat('1,000.5'))", nullptr},
      {QLocale(QLocale::English, QLocale::UnitedStates), "FloatToStr(StrToFloat('16,777,216'))", nullptr},
      {QLocale(QLocale::German, QLocale::Germany), "FloatToStr(1234567.5f)", "1234567,5"},
      {QLocale(QLocale::German, QLocale::Germany), "FloatToStr(StrToFloat('2,5'))", "2,5"},
      {QLocale(QLocale::German, QLocale::Germany), "FloatToStr(StrToFloat('1.000,5'))", nullptr},
  };
  // The locale object lives for one iteration, so each case runs under its own default and the
  // previous default is restored before the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale.name().toStdString() + " " + c.expression);
    ScopedDefaultLocale locale(c.locale);
    ExpectPrints(c.expression, c.printed);
  }
}

// Results outside the range of the target type are script exceptions, not undefined
// conversions; the limits themselves still convert.
TEST_F(ScriptValueTest, RoundAndStrToFloatOutsideTheirRangeAreScriptExceptions) {
  // 2147483648.0f is one past the largest int and throws, while 2147483520.0f, the largest float
  // below it, converts. The int minimum -2147483648 also converts, but NaN from sqrt(-1) throws.
  // For StrToFloat, 1e39 is beyond the float range while 3.4e38 is within it, printed as the
  // widened float.
  const struct {
    const char* expression;
    const char* printed;  // null: a script exception
  } cases[] = {
      {"IntToStr(Round(3e9f))", nullptr},
      {"IntToStr(Round(-3e9f))", nullptr},
      {"IntToStr(Round(2147483648.0f))", nullptr},
      {"IntToStr(Round(sqrt(-1.0f)))", nullptr},
      {"IntToStr(Round(2147483520.0f))", "2147483520"},
      {"IntToStr(Round(-2147483648.0f))", "-2147483648"},
      {"FloatToStr(StrToFloat('1e39'))", nullptr},
      {"FloatToStr(StrToFloat('-1e39'))", nullptr},
      {"FloatToStr(StrToFloat('1e300'))", nullptr},
      {"FloatToStr(StrToFloat('3.4e38'))", "3.39999995214436e+38"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    ExpectPrints(c.expression, c.printed);
  }
}

// A recursion without end stops at the engine's stack bounds with a script exception; the host
// runs the next call normally.
TEST_F(ScriptHostTest, RunawayRecursionEndsInAScriptException) {
  // The second recursion also fills each frame with a 64-element array and a string, so the bound
  // is reached with larger frames and at a smaller depth.
  const char* recursions[] = {
      "int Deep(int n) {\n  return Deep(n + 1) + 1;\n}\n",
      "int Deep(int n) {\n  int[] wide(64); string s = 'frame ' + n;\n  return Deep(n + 1) + wide.length();\n}\n",
  };
  for (const char* recursion : recursions) {
    SCOPED_TRACE(recursion);
    m_raw.clear();
    // Each run must fail with exactly one stack-overflow line naming Deep, and the print after the
    // call must never run.
    EXPECT_FALSE(Run(std::string(recursion) + "void main() {\n  Deep(0);\n  Script.Print('not reached');\n}\n"));
    EXPECT_EQ(Log().filter("\"Stack overflow\" exception has occured in Deep (script, line ").size(), 1)
        << LogText().toStdString();
    EXPECT_FALSE(LogHas("not reached"));
  }
  // After the overflows, the same host still completes a 900-deep recursion and prints its result.
  m_raw.clear();
  EXPECT_TRUE(Run("int Deep(int n) { return n == 0 ? 0 : Deep(n - 1) + 1; }\n"
                  "void main() { Script.Print(IntToStr(Deep(900))); }"));
  EXPECT_EQ(Printed(), QStringList({"900"}));
}

TEST_F(ScriptHostTest, StrToIntOfLettersIsAScriptException) {
  EXPECT_FALSE(Run("void main() {\n  int x = StrToInt('abc');\n  Script.Print('not reached');\n}"));
  EXPECT_FALSE(LogHas("not reached"));
  EXPECT_TRUE(LogHas("A \"Caught an exception from the application\" exception has occured in main (script, line 2)."))
      << LogText().toStdString();
}

// With no resources to draw on, SetLanguage fails and the language stays the empty string.
TEST_F(ScriptHostTest, LanguageWithoutResourcesIsEmpty) {
  EXPECT_FALSE(m_instance->SetLanguage("fr"));
  EXPECT_EQ(m_instance->GetLanguage(), "");
}

// ---- resources ------------------------------------------------------------------------------

class ResourceTest : public ScriptHostTest {
 protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    ASSERT_TRUE(m_dir.isValid());
    // The canonical path resolves any links in the temporary folder's own path, so expected paths
    // match what ResolveResource returns. The links created below are not asserted.
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    WriteFile(m_root + "/game.velscript", "void main() {}\n");
    WriteFile(m_root + "/game.velscriptresources/image.png", "x");
    WriteFile(m_root + "/secret.txt", "secret");
    QFile::link(m_root + "/secret.txt", m_root + "/game.velscriptresources/escape.txt");
    QFile::link(m_root + "/game.velscriptresources/image.png", m_root + "/game.velscriptresources/inside.png");
    ASSERT_TRUE(m_instance->StartNewModule("m"));
    // Resource names are resolved in game.velscriptresources beside the script file added here, as
    // the tests below expect.
    ASSERT_TRUE(m_instance->AddSectionFromFile((m_root + "/game.velscript").toStdString()));
  }
  QTemporaryDir m_dir;
  QString m_root;
};

TEST_F(ResourceTest, NamesResolveInsideTheResourcesFolder) {
  const QString folder = m_root + "/game.velscriptresources/";
  const struct {
    const char* name;
    QString path;
  } cases[] = {
      {"image.png", folder + "image.png"},
      {"sub\\new.png", folder + "sub/new.png"},  // a folder that does not exist yet
      {"inside.png", folder + "inside.png"},     // a link that stays inside
      {"./image.png", folder + "./image.png"},
  };
  // Backslashes become slashes, a folder that does not exist yet is accepted, "./" stays as
  // written, and a link that points inside keeps its own name rather than its target's.
  for (const auto& c : cases) EXPECT_EQ(Host()->ResolveResource(c.name), c.path) << c.name;
}

TEST_F(ResourceTest, NamesLeavingTheFolderAreRefused) {
  for (const char* name : {"../secret.txt", "..", "sub/../../secret.txt", "..\\secret.txt", "/etc/passwd",
                           "escape.txt"}) {
    // Parent steps (with slashes or backslashes), absolute paths, and a link whose target lies
    // outside all throw rather than return a path.
    EXPECT_THROW(Host()->ResolveResource(name), TKyrnScriptException) << name;
  }
}

TEST_F(ResourceTest, ScriptsGetResourcePathsAndAnExceptionForDotDot) {
  ASSERT_TRUE(m_instance->AddSectionFromMemory(
      "more", "void Use() {\n  Script.Print(Script.GetResource('image.png').AsString);\n"
              "  URI@ u = Script.GetResource('../secret.txt');\n  Script.Print('not reached');\n}\n"));
  ASSERT_TRUE(m_instance->BuildModule()) << LogText().toStdString();
  TKyrnScriptFunction use;
  use.SetFunction(Host()->Engine()->GetModule("MyModule")->GetFunctionByDecl("void Use()"));
  // BeginCall prepares the call before Execute. Execute returns false once the script exception
  // ends Use.
  use.BeginCall();
  EXPECT_FALSE(use.Execute());
  EXPECT_TRUE(LogHas(m_root + "/game.velscriptresources/image.png")) << LogText().toStdString();
  EXPECT_FALSE(LogHas("not reached"));
  // The refusal text ends in "resources folder." and is followed by the function, the section and
  // the line of the refused call.
  EXPECT_TRUE(LogText().contains("resources folder.\" exception has occured in Use (more, line 3)."))
      << LogText().toStdString();
}
