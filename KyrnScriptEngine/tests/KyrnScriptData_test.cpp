// The sample package script builds and runs with every data type in use.
#include <QRegularExpression>

#include "ScriptDataFixture.h"

TEST_F(ScriptDataTest, SamplePackageUsesEveryDataType) {
  // The data folder's place comes from the build: a compiler cache or a build tool may give
  // __FILE__ as a path relative to a folder the test does not run in.
  const QString source = QStringLiteral(KYRN_SCRIPT_TEST_DATA_DIR "/datatypes.velscript");
  const QByteArray code = ReadBytes(source);
  ASSERT_FALSE(code.isEmpty()) << source.toStdString();
  const QString resources = m_package + "/game.velscriptresources/";
  WriteBytes(resources + "data.bin", QByteArray("\x00\x01\x02\xff", 4));
  WriteBytes(resources + "strings.xml",
             "<strings code='en' name='English'><string name='Greeting'>Hello</string>"
             "<string name='Count'>%d files</string></strings>");
  WriteBytes(resources + "fr/strings.xml",
             "<strings code='fr' name='Fran\xc3\xa7" "ais'><string name='Greeting'>Bonjour</string>"
             "<string name='Count'>%d fichiers</string></strings>");
  ASSERT_TRUE(RunInPackage(code.toStdString())) << LogText().toStdString();
  const QStringList printed = Printed();
  EXPECT_EQ(printed.filter("FAILED"), QStringList()) << LogText().toStdString();
  EXPECT_EQ(printed.filter(QRegularExpression("^ok ")).size(), 14) << LogText().toStdString();
  EXPECT_EQ(ReadBytes(resources + "copy.bin"), QByteArray("\x00\x01\x02\xff", 4));
}
