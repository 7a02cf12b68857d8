// File: the size limit, loading and saving, URIs kept, and the round trip through a DataBlob.
#include <cstdlib>
#include <cstring>

#include "KyrnFile.h"
#include "KyrnLibrary.h"
#include "ScriptDataFixture.h"

namespace {

// Each test gets a fresh temporary folder, and SetUp stops the test when the folder could not be
// made.
class FileNativeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString Path(const QString& name) const { return m_dir.filePath(name); }
  QTemporaryDir m_dir;
};

}  // namespace

TEST_F(FileNativeTest, TheLimitIsTenMillionBytesInclusive) {
  // One file of exactly kyrnFileSizeLimit bytes and one a byte longer, which shows that the limit
  // is inclusive.
  WriteBytes(Path("limit"), QByteArray(int(kyrnFileSizeLimit), 'a'));
  WriteBytes(Path("over"), QByteArray(int(kyrnFileSizeLimit) + 1, 'b'));
  TKyrnFile file;
  TKyrnURI limit(Path("limit")), over(Path("over"));
  ASSERT_TRUE(file.Load(&limit));
  EXPECT_EQ(file.GetSize(), kyrnFileSizeLimit);
  try {
    file.Load(&over);
    ADD_FAILURE() << "a file over the limit loaded";
  } catch (const TKyrnFileError& error) {
    EXPECT_STREQ(error.what(), "Impossible to load the file. It is too big.");
  }
  EXPECT_EQ(file.GetSize(), kyrnFileSizeLimit);  // unchanged
  // The path also stays the one from the last successful load.
  EXPECT_EQ(file.GetPath(), Path("limit"));

  // The client's (data, size) constructor: the same limit; a refused buffer stays the caller's.
  auto* data = static_cast<uint8_t*>(std::malloc(16));
  EXPECT_THROW(TKyrnFile(data, kyrnFileSizeLimit + 1), TKyrnFileError);
  TKyrnFile taken(data, kyrnFileSizeLimit);  // size is not checked against the buffer here
  // SetSize brings the size down to the 16 bytes that were really allocated, before anything reads
  // them.
  taken.SetSize(16);
  EXPECT_EQ(taken.GetDataBinary(), data);
}

TEST_F(FileNativeTest, LoadAndSaveEdgeCases) {
  WriteBytes(Path("empty"), "");
  WriteBytes(Path("one"), "1");
  TKyrnFile file;
  TKyrnURI empty(Path("empty")), one(Path("one")), unset, blank("");
  // An empty file, a URI with no path, an empty path and a null URI all load nothing and return
  // false. Only a missing file throws.
  EXPECT_FALSE(file.Load(&empty));
  EXPECT_FALSE(file.Load(&unset));
  EXPECT_FALSE(file.Load(&blank));
  EXPECT_FALSE(file.Load(nullptr));
  TKyrnURI missing(Path("missing"));
  EXPECT_THROW(file.Load(&missing), TKyrnFileError);

  // An empty File leaves an empty file and returns false.
  TKyrnURI target(Path("saved"));
  EXPECT_FALSE(file.Save(&target));
  EXPECT_TRUE(QFileInfo::exists(Path("saved")));
  EXPECT_EQ(QFileInfo(Path("saved")).size(), 0);

  ASSERT_TRUE(file.Load(&one));
  // Built from a buffer, fresh has bytes but no path until its first save.
  TKyrnFile fresh(static_cast<uint8_t*>(std::malloc(3)), 3);
  std::memcpy(fresh.GetDataBinary(), "abc", 3);
  TKyrnURI first(Path("first")), second(Path("second"));
  EXPECT_TRUE(fresh.Save(&first));
  EXPECT_TRUE(fresh.Save(&second));
  // Saving again to another URI writes there but keeps the path from the first save.
  EXPECT_EQ(fresh.GetPath(), Path("first"));
  EXPECT_EQ(ReadBytes(Path("second")), "abc");
  TKyrnURI inMissingFolder(Path("no/such/folder/file"));
  // A save does not create missing folders; it throws instead.
  EXPECT_THROW(fresh.Save(&inMissingFolder), TKyrnFileError);
}

TEST_F(FileNativeTest, FilesKeepTheirOwnURIs) {
  WriteBytes(Path("shared"), "shared");
  auto* uri = new TKyrnURI(Path("shared"));
  {
    TKyrnFile a(uri), b(uri);  // both load through one URI object
    EXPECT_EQ(a.GetPath(), b.GetPath());
    // Each File keeps its own URI object, so the caller's URI is neither taken nor changed, and
    // the test deletes it after both Files are gone.
    EXPECT_NE(a.GetURI(), uri);
  }
  EXPECT_EQ(uri->GetPath(), Path("shared"));  // still the caller's
  delete uri;
}

TEST_F(ScriptDataTest, FileMembersThroughAScript) {
  WriteBytes(m_package + "/photo.png", "PNGDATA");
  m_dialogs.answers = {m_package + "/photo.png", m_package + "/copy.png"};
  ASSERT_TRUE(RunInPackage(R"(void main() {
    File@ none = File(URI());
    Script.Print("'" + none.FileName + "' '" + none.Path + "'");
    URI@ u = URI();
    u.SelectLocalFileToOpen(null);
    File@ f = File(u);
    Script.Print(f.FileName + " " + (f.Path == u.AsString));
    DataBlob@ b = f.SaveToBlob();
    b.Seek(0, Begin);
    File@ back = b.ReadFileBinary();
    Script.Print("'" + back.Path + "'");
    URI@ target = URI();
    target.SelectLocalFileToSave(null);
    Script.Print("" + back.Save(target) + " " + back.FileName);
    f.FreeContents();
    Script.Print("'" + f.Path + "' " + f.Load(URI()));
    Object@ o = f;
    File@ again = o;
    Script.Print("" + (again is f));
  })")) << LogText().toStdString();
  // In order: an empty URI gives an empty name and path, and FileName is the picked file's last
  // part. A File read back from a blob has no path, and saving it returns true and takes the
  // target's name. FreeContents clears the path, and an empty URI does not load. The Object handle
  // casts back to the same File.
  EXPECT_EQ(Printed(), QStringList({"'' ''", "photo.png true", "''", "true copy.png", "'' false", "true"}));
  EXPECT_EQ(ReadBytes(m_package + "/copy.png"), "PNGDATA");
}

TEST_F(ScriptDataTest, FileErrorsEndTheScriptCall) {
  m_dialogs.answers = {m_package + "/missing.bin"};
  // The picked file does not exist, so the File constructor throws and ends main before the print.
  EXPECT_FALSE(RunInPackage(R"(void main() {
    URI@ u = URI();
    u.SelectLocalFileToOpen(null);
    File@ f = File(u);
    Script.Print("loaded");
  })"));
  EXPECT_TRUE(AppException()) << LogText().toStdString();
  EXPECT_FALSE(Printed().contains("loaded"));
}
