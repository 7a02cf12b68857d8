// The host: building, running, the log line formats, the global functions and resources.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "ScriptTestFixture.h"

namespace {

void WriteFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

}  // namespace

TEST_F(ScriptHostTest, RunsMainAndPrintsTextsUnchanged) {
  ASSERT_TRUE(Run("void main() { Script.Print('100% of %s and %d'); Script.Print('é'); }"));
  EXPECT_EQ(Log(), QStringList({"Script loaded and built successfully.", "100% of %s and %d", "é"}));
}

TEST_F(ScriptHostTest, WithoutHandlerMessagesGoToTheDebugCategoryWithoutPrefix) {
  m_instance->SetLogHandler({});
  ASSERT_TRUE(Run("void main() { Script.Print('quiet'); }"));
  EXPECT_TRUE(m_raw.isEmpty());
}

TEST_F(ScriptHostTest, MissingMainIsReported) {
  ASSERT_TRUE(Build("void other() {}"));
  EXPECT_FALSE(m_instance->RunMain());
  EXPECT_TRUE(LogHas("The script must have the function void main(). Please add it and try again."));
}

TEST_F(ScriptHostTest, RunMainBeforeAnyBuildFails) {
  EXPECT_FALSE(m_instance->RunMain());
  EXPECT_TRUE(LogHas("The script must have the function void main(). Please add it and try again."));
}

TEST_F(ScriptHostTest, CompilerErrorsCarrySectionRowColumnAndTypeWord) {
  EXPECT_FALSE(Build("void main()\n{\n  int x = undefinedThing;\n}\n", "constants"));
  EXPECT_TRUE(LogHas("Cannot build code. Please correct the errors in the script and try again."));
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

TEST_F(ScriptHostTest, MissingScriptFileFailsWithTheSectionText) {
  ASSERT_TRUE(m_instance->StartNewModule("MainModule"));
  EXPECT_FALSE(m_instance->AddSectionFromFile("/nonexistent/folder/x.velscript"));
  EXPECT_TRUE(LogHas("Cannot add code section from file. Please correct the errors in the script and try again."));
}

TEST_F(ScriptHostTest, IncludesStayInsideThePackageFolder) {
  QTemporaryDir dir;
  WriteFile(dir.filePath("pkg/lib/util.as"), "void Util() { Script.Print('util'); }\n");
  WriteFile(dir.filePath("outside.as"), "void Outside() {}\n");
  WriteFile(dir.filePath("pkg/good.velscript"), "#include 'lib/util.as'\nvoid main() { Util(); }\n");
  WriteFile(dir.filePath("pkg/bad.velscript"), "#include '../outside.as'\nvoid main() { Outside(); }\n");
  ASSERT_TRUE(QFile::link(dir.filePath("outside.as"), dir.filePath("pkg/link.as")));
  WriteFile(dir.filePath("pkg/linked.velscript"), "#include 'link.as'\nvoid main() { Outside(); }\n");

  ASSERT_TRUE(m_instance->StartNewModule("m"));
  ASSERT_TRUE(m_instance->AddSectionFromFile(dir.filePath("pkg/good.velscript").toStdString()));
  ASSERT_TRUE(m_instance->BuildModule()) << LogText().toStdString();
  ASSERT_TRUE(m_instance->RunMain());
  EXPECT_TRUE(LogHas("util"));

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

TEST_F(ScriptHostTest, StrToIntOfLettersIsAScriptException) {
  EXPECT_FALSE(Run("void main() {\n  int x = StrToInt('abc');\n  Script.Print('not reached');\n}"));
  EXPECT_FALSE(LogHas("not reached"));
  EXPECT_TRUE(LogHas("A \"Caught an exception from the application\" exception has occured in main (script, line 2)."))
      << LogText().toStdString();
}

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
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    WriteFile(m_root + "/game.velscript", "void main() {}\n");
    WriteFile(m_root + "/game.velscriptresources/image.png", "x");
    WriteFile(m_root + "/secret.txt", "secret");
    QFile::link(m_root + "/secret.txt", m_root + "/game.velscriptresources/escape.txt");
    QFile::link(m_root + "/game.velscriptresources/image.png", m_root + "/game.velscriptresources/inside.png");
    ASSERT_TRUE(m_instance->StartNewModule("m"));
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
  for (const auto& c : cases) EXPECT_EQ(Host()->ResolveResource(c.name), c.path) << c.name;
}

TEST_F(ResourceTest, NamesLeavingTheFolderAreRefused) {
  for (const char* name : {"../secret.txt", "..", "sub/../../secret.txt", "..\\secret.txt", "/etc/passwd",
                           "escape.txt"}) {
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
  use.BeginCall();
  EXPECT_FALSE(use.Execute());
  EXPECT_TRUE(LogHas(m_root + "/game.velscriptresources/image.png")) << LogText().toStdString();
  EXPECT_FALSE(LogHas("not reached"));
  EXPECT_TRUE(LogText().contains("resources folder.\" exception has occured in Use (more, line 3)."))
      << LogText().toStdString();
}
