// A script reads and writes local files only inside its package folder and at paths the
// user picked in a dialog of this session.
#include "KyrnFileAccess.h"
#include "KyrnScriptDataBlob.h"
#include "ScriptDataFixture.h"

namespace {

// SetUp lays out a package with a file inside, a secret file in the outside folder and a file
// beside both, plus three links from inside the package: one to the outside file, one to the
// outside folder, and one to an outside file that does not exist yet.
class FileAccessTest : public ScriptDataTest {
 protected:
  void SetUp() override {
    ScriptDataTest::SetUp();
    WriteBytes(m_package + "/inside.txt", "inside");
    WriteBytes(m_outside + "/secret.txt", "secret");
    WriteBytes(m_root.filePath("beside.txt"), "beside");
    QDir().mkpath(m_package + "/sub");
    ASSERT_TRUE(QFile::link(m_outside + "/secret.txt", m_package + "/link.txt"));
    ASSERT_TRUE(QFile::link(m_outside, m_package + "/linkdir"));
    ASSERT_TRUE(QFile::link(m_outside + "/not-yet.txt", m_package + "/dangling.txt"));
  }

  // Runs the body inside the package; true when it ran to its end.
  bool Try(const std::string& body) {
    m_raw.clear();
    // Each body gets b, a blob saved from an empty File, and the closing print runs only when the
    // body threw nothing.
    return RunInPackage("void main() { DataBlob@ b = File().SaveToBlob(); " + body + " Script.Print('done'); }");
  }
  bool Refused() const { return ExceptionLogged(TKyrnFileAccess::kRefusedText); }
};

}  // namespace

TEST_F(FileAccessTest, PathsOutsideThePackageAreRefused) {
  // A relative spelling of the outside file's path, which must be refused just like the absolute
  // one.
  const QString relativeOut = QDir::current().relativeFilePath(m_outside + "/secret.txt");
  const std::vector<std::string> reads = {
      Quoted(m_outside + "/secret.txt"),
      Quoted(m_package + "/../outside/secret.txt"),
      Quoted(m_package + "/link.txt"),
      Quoted(m_package + "/linkdir/secret.txt"),
      Quoted(m_package + "/linkdir/../beside.txt"),  // ".." of the link's target, not of the text
      Quoted(relativeOut),
      Quoted("/etc/passwd"),
  };
  // WriteFile takes the named file's bytes into the blob, so these paths are opened for reading.
  // Each call must end the script and log the refusal text.
  for (const std::string& path : reads) {
    EXPECT_FALSE(Try("b.WriteFile(" + path + ");")) << path;
    EXPECT_TRUE(Refused()) << path << "\n" << LogText().toStdString();
  }
  const std::vector<std::string> writes = {
      Quoted(m_outside + "/new.txt"),
      Quoted(m_package + "/../outside/new.txt"),
      Quoted(m_package + "/linkdir/new.txt"),
      Quoted(m_package + "/linkdir/deeper/new.txt"),
      Quoted(m_package + "/dangling.txt"),
  };
  // ReadFile puts the blob's bytes out to a file, so these paths would be created. The deeper one
  // lies in a folder that does not exist under the linked directory.
  for (const std::string& path : writes) {
    EXPECT_FALSE(Try("b.ReadFile(" + path + ");")) << path;
    EXPECT_TRUE(Refused()) << path;
  }
  // Neither the plain path nor the dangling link left a file outside, so each refusal came before
  // anything was written.
  EXPECT_FALSE(QFileInfo::exists(m_outside + "/new.txt"));
  EXPECT_FALSE(QFileInfo::exists(m_outside + "/not-yet.txt"));

  // File goes through the same policy, with URIs the script obtained from its resources.
  EXPECT_FALSE(Try("File@ f = File(Script.GetResource('../../outside/secret.txt'));"));
  EXPECT_TRUE(LogText().contains("exception has occured"));
}

TEST_F(FileAccessTest, FilesInsideThePackageAreAllowed) {
  // The blob is written, rewound and read on by one byte, and then gives ReadFile the bytes that
  // end up in copy.txt. The sub/.. detour resolves to a place inside the package.
  ASSERT_TRUE(Try("b.WriteFile(" + Quoted(m_package + "/inside.txt") + "); b.Seek(0, Begin); b.ReadUInt8();"
                  " b.ReadFile(" + Quoted(m_package + "/sub/../copy.txt") + ");"))
      << LogText().toStdString();
  EXPECT_EQ(ReadBytes(m_package + "/copy.txt"), "inside");

  // Script.GetResource resolves names in the package's game.velscriptresources folder, where both
  // the loaded and the saved file lie.
  WriteBytes(m_package + "/game.velscriptresources/data.bin", "resource");
  ASSERT_TRUE(Try("File@ f = File(Script.GetResource('data.bin')); f.Save(Script.GetResource('out.bin'));"))
      << LogText().toStdString();
  EXPECT_EQ(ReadBytes(m_package + "/game.velscriptresources/out.bin"), "resource");
}

TEST_F(FileAccessTest, PathsPickedInADialogAreAllowed) {
  // The dialog answers are handed out in order: the first to the open dialog, the second to the
  // save dialog.
  m_dialogs.answers = {m_outside + "/secret.txt", m_outside + "/saved.txt"};
  ASSERT_TRUE(Try(R"(URI@ picked = URI(); picked.SelectLocalFileToOpen(null);
                     File@ f = File(picked);
                     b.WriteFile(picked.AsString);
                     URI@ target = URI(); target.SelectLocalFileToSave(null);
                     f.Save(target);
                     Script.Print(f.Path);)"))
      << LogText().toStdString();
  EXPECT_TRUE(Printed().contains(m_outside + "/secret.txt"));
  EXPECT_EQ(ReadBytes(m_outside + "/saved.txt"), "secret");
  // Only the picked files: their neighbours stay closed.
  EXPECT_FALSE(Try("b.WriteFile(" + Quoted(m_outside + "/other.txt") + ");"));
  EXPECT_TRUE(Refused());
}

TEST_F(FileAccessTest, AScriptWithoutPackageFolderGetsNoLocalFiles) {
  m_raw.clear();
  // Run is used instead of RunInPackage, so the script has no package folder and even the
  // package's own file is refused.
  EXPECT_FALSE(Run("void main() { File().SaveToBlob().WriteFile(" + Quoted(m_package + "/inside.txt") + "); }"));
  EXPECT_TRUE(Refused());
}

TEST_F(FileAccessTest, TheClientItselfIsNotRestricted) {
  TKyrnFile file;
  TKyrnURI outside(m_outside + "/secret.txt");
  EXPECT_TRUE(file.Load(&outside));
  // Called from C++ with no script running, no access policy is active and the outside file loads.
  EXPECT_EQ(TKyrnFileAccess::Active(), nullptr);
}
