// URI and URIExtensionFilter: filter texts, dialogs through the dialog service.
#include "KyrnURI.h"
#include "ScriptDataFixture.h"

// AddCategory appends "Name (patterns with ';' shown as ', ')|patterns", joined to what is there
// by '|'. An empty name still gets its " (...)" part, and a text given to the constructor stays
// ahead of the added categories. An empty filter prints nothing, so the last line is just "|".
TEST_F(ScriptDataTest, AddCategoryBuildsTheFilterText) {
  ASSERT_TRUE(Run(R"(void main() {
    URIExtensionFilter@ f = URIExtensionFilter();
    f.AddCategory("Images", "*.png;*.jpg");
    f.AddCategory("All files", "*.*");
    Script.Print(f.ToString());
    URIExtensionFilter@ blank = URIExtensionFilter();
    blank.AddCategory("", "*.txt");
    Script.Print(blank.ToString());
    URIExtensionFilter@ given = URIExtensionFilter("Text|*.txt");
    given.AddCategory("Logs", "*.log");
    Script.Print(given.ToString());
    Script.Print(URIExtensionFilter().ToString() + "|");
  })")) << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"Images (*.png, *.jpg)|*.png;*.jpg|All files (*.*)|*.*", " (*.txt)|*.txt",
                                    "Text|*.txt|Logs (*.log)|*.log", "|"}));
}

// Each name|patterns pair becomes Qt's "name (p1 p2)" form, with semicolons turned into spaces and
// entries joined by ";;". A trailing name with no patterns is dropped, so "Text|*.txt|dangling"
// gives only "Text (*.txt)".
TEST(URIDialogFilter, BecomesQtsFilterForm) {
  EXPECT_EQ(KyrnQtDialogFilter("Images (*.png, *.jpg)|*.png;*.jpg|All files (*.*)|*.*"),
            "Images (*.png, *.jpg) (*.png *.jpg);;All files (*.*) (*.*)");
  EXPECT_EQ(KyrnQtDialogFilter("Text|*.txt|dangling"), "Text (*.txt)");
  EXPECT_EQ(KyrnQtDialogFilter(""), "");
}

TEST_F(ScriptDataTest, DialogsSetThePathOnlyWhenConfirmed) {
  // There is one answer per dialog, in call order. The first is empty, so the open dialog returns
  // false and the URI stays unset.
  m_dialogs.answers = {"", "/chosen/open.txt", "", "/chosen/save.txt"};
  ASSERT_TRUE(Run(R"(void main() {
    URI@ u = URI();
    Script.Print("'" + u.AsString + "' " + u.SelectLocalFileToOpen(null));
    URIExtensionFilter@ f = URIExtensionFilter();
    f.AddCategory("Text", "*.txt");
    Script.Print("" + u.SelectLocalFileToOpen(f) + " " + u.AsString);
    Script.Print("" + u.SelectLocalFileToSave(null) + " " + u.AsString);
    Script.Print("" + u.SelectLocalFileToSave(f) + " " + u.AsString);
  })")) << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"'' false", "true /chosen/open.txt", "true /chosen/open.txt",
                                    "true /chosen/save.txt"}));
  // Each recorded call is the dialog kind, then '|', then the filter text, which is empty when the
  // script passed null.
  EXPECT_EQ(m_dialogs.calls,
            QStringList({"open|", "open|Text (*.txt)|*.txt", "save|", "save|Text (*.txt)|*.txt"}));
}

// The save dialog leaves the resource's path under the package's resource folder, and a cast back
// from Object@ gives the same URI.
TEST_F(ScriptDataTest, AResourceURIKeepsItsPathWhenTheSaveDialogIsCancelled) {
  ASSERT_TRUE(RunInPackage(R"(void main() {
    URI@ u = Script.GetResource("picture.png");
    Script.Print("" + u.SelectLocalFileToSave(null) + " " + u.AsString);
    Object@ o = u;
    Script.Print("" + (cast<URI>(o) is u));
  })")) << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"true " + m_package + "/game.velscriptresources/picture.png", "true"}));
}

// A URI built from a string counts as set even when the string is empty; only the
// default-constructed one is unset.
TEST(URINative, ClientConstructedURIsAreSet) {
  EXPECT_TRUE(TKyrnURI("").IsSet());
  EXPECT_FALSE(TKyrnURI().IsSet());
  EXPECT_EQ(TKyrnURI("/a/b").GetPath(), "/a/b");
}
