// The edit module: every request's bytes on the wire, the gate of its Enabled flag, null
// arguments, the selection of data code 56 with its event and the life of the instances it
// selects, and the model files that AddNewModel may read.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include <KyrnFileDialogs.h>
#include <KyrnLiveObjects.h>
#include <KyrnScriptBuildHelper.h>
#include <KyrnURI.h>

#include "ClientFixture.h"
#include "ModelFixture.h"
#include "modules/EditModule.h"
#include "modules/ModelContents.h"

namespace velmora {

namespace {

class EditSession : public ModelSession {
 protected:
  // Runs the statements with `e` the edit module and `oak` the model of id 12.
  bool RunEdit(const std::string& statements) {
    // The preamble binds `e` and `oak`, so every statement can use them; `oak` has id 12, which is
    // why the model cases below expect 12 on the wire.
    return RunMain(
        "VelmoraEditModule@ e = Project.Actions.Edit;\n"
        "Model@ oak = Project.Models.GetModelFromModelID(12);\n" +
        statements);
  }
};

// One request case: the script call, the command byte it must send, and a builder for the expected
// fields; a null builder means the request carries no fields.
struct EditCommandCase {
  const char* call;
  uint8_t command;
  std::function<void(Wire&)> fields;
};

}  // namespace

TEST_F(EditSession, EachRequestSendsItsCommand) {
  // A model argument shows on the wire as a byte 1 followed by its 32-bit id. Categories go as one
  // byte: PlantModel as 11 and AllModels as 255.
  const EditCommandCase cases[] = {
      {"e.SelectModelInstance(1.5, -2);", 149, [](Wire& w) { w.F(1.5f).F(-2); }},
      {"e.RotateSelectedModelInstance(90);", 155, [](Wire& w) { w.F(90); }},
      {"e.TranslateSelectedModelInstance(1, 2.5, -3);", 154, [](Wire& w) { w.F(1).F(2.5f).F(-3); }},
      {"e.DeleteSelectedModelInstance();", 157, nullptr},
      {"e.UnselectModelInstance();", 158, nullptr},
      {"e.EditModel(oak, 'Pine', ModelCategory::PlantModel);", 150,
       [](Wire& w) { w.U8(1).U32(12).Str("Pine").U8(11); }},
      {"e.EditModel(oak, 'Any', ModelCategory::AllModels);", 150, [](Wire& w) { w.U8(1).U32(12).Str("Any").U8(255); }},
      {"e.PlaceModelInstance(oak, 10.75, 20);", 151, [](Wire& w) { w.U8(1).U32(12).F(10.75f).F(20); }},
  };
  for (const EditCommandCase& row : cases) {
    SCOPED_TRACE(row.call);
    ASSERT_TRUE(RunEdit(row.call)) << Host().Log().toStdString();
    Wire fields;
    // Delete and Unselect have no builder, so their expected field Wire stays empty.
    if (row.fields) row.fields(fields);
    EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>({Program(row.command, fields)}));
  }
  // Saving is the "kyrn" extension's sub-code 2.
  ASSERT_TRUE(RunEdit("e.SaveProject();"));
  // Saving is not a program command but a request to the "kyrn" extension, with the single byte 2.
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>({{"kyrn", 0, 0, {2}}}));
}

TEST_F(EditSession, ADisabledModuleDropsEveryRequestAndKeepsNoEditingFlag) {
  // This runs while the module is still enabled, so the stored true is kept and "editing" is
  // printed.
  ASSERT_TRUE(RunEdit("e.Editing = true; Script.Print(e.Editing ? 'editing' : 'idle');"));
  // Clearing only bit 0x0800 from the full mask is enough to turn the module off, as the
  // "disabled" print below shows.
  m_project->Actions->SetPermissions(0xFFFF & ~0x0800);
  // The run must still succeed even with the null-model calls, which fail the script when the
  // module is enabled (see the next test). So the disabled check has to come before the null
  // check.
  ASSERT_TRUE(RunEdit(R"(
    Script.Print(e.Enabled ? "enabled" : "disabled");
    Script.Print(e.Editing ? "editing" : "idle");
    e.Editing = false;
    e.SelectModelInstance(1, 2);
    e.RotateSelectedModelInstance(90);
    e.TranslateSelectedModelInstance(1, 2, 3);
    e.DeleteSelectedModelInstance();
    e.UnselectModelInstance();
    e.EditModel(oak, "Pine", ModelCategory::PlantModel);
    e.EditModel(null, "Pine", ModelCategory::PlantModel);
    e.PlaceModelInstance(oak, 1, 2);
    e.AddNewModel(null, "New", ModelCategory::GeneralModel);
    e.SaveProject();
  )")) << Host().Log().toStdString();
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>());
  // Enabled again: the value stored while it was enabled (the one while disabled was dropped).
  m_project->Actions->SetPermissions(0x0800);
  ASSERT_TRUE(RunEdit("Script.Print(e.Editing ? 'editing' : 'idle');"));
  // Expected order: "editing" from the first run, then "disabled" and "idle" (Editing reads false
  // while disabled), then "editing", because the true stored earlier survives and the false
  // written while disabled was dropped.
  EXPECT_EQ(Host().Printed(), QStringList({"editing", "disabled", "idle", "editing"}));
}

TEST_F(EditSession, NullModelsAndFilesSendNothingAndFail) {
  EXPECT_FALSE(RunEdit("e.EditModel(null, 'Pine', ModelCategory::PlantModel);"));
  EXPECT_FALSE(RunEdit("e.PlaceModelInstance(null, 1, 2);"));
  EXPECT_FALSE(RunEdit("e.AddNewModel(null, 'New', ModelCategory::GeneralModel);"));
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>());
  // Called natively, each method raises its error text prefixed by the method's name in brackets.
  EXPECT_EQ(ErrorOf([&] { Edit().EditModel(nullptr, "Pine", PlantModel); }),
            "[TEditModule::EditModel]Impossible to edit a model that does not exist.");
  EXPECT_EQ(ErrorOf([&] { Edit().PlaceModelInstance(nullptr, 1, 2); }),
            "[TEditModule::PlaceModelInstance]Impossible to place a model that does not exist.");
  EXPECT_EQ(ErrorOf([&] { Edit().AddNewModel(nullptr, "New", GeneralModel); }),
            "[TEditModule::AddNewModel]Impossible to add a model without its file.");
}

// ---- the selection --------------------------------------------------------------------------------

namespace {

// The payload of data code 56: a selection type byte 1, the model id, then X, Y, Z and yaw, 21
// bytes in all (1 + 4 + 4×4).
std::vector<uint8_t> Selection(uint32_t modelId, float x, float y, float z, float yaw) {
  return Wire().U8(1).U32(modelId).F(x).F(y).F(z).F(yaw);
}

// The handler prints the instance's id, position and yaw. It appends " same" when the module's
// SelectedInstance is the very handle passed in, and for a null instance it prints whether
// SelectedInstance is null too.
const char* const kSelectionHandler = R"(
  void Selected(VelmoraEditModule@ Caller, ModelInstance@ Instance) {
    if (Instance is null) { Script.Print("none " + (Caller.SelectedInstance is null ? "null" : "set")); return; }
    Script.Print(Instance.Name + " " + Instance.ModelID + " " + Instance.PositionX + " " + Instance.PositionY + " " +
                 Instance.PositionZ + " " + Instance.YawAngle + (Caller.SelectedInstance is Instance ? " same" : ""));
  })";

}  // namespace

TEST_F(EditSession, TheSelectionIsReportedAndTurningOrMovingUpdatesItBeforeSending) {
  ASSERT_TRUE(RunMain("@Project.Actions.Edit.OnSelectionChange = @Selected;", kSelectionHandler));
  Data(56, Selection(12, 1, 2, 3, 45));
  ASSERT_NE(Edit().SelectedInstance(), nullptr);
  // Translating sets the position rather than adding to it: from (1, 2, 3), moving by 4, 5, 6
  // prints "at 4 5 6", not 5 7 9.
  ASSERT_TRUE(RunEdit(R"(
    e.RotateSelectedModelInstance(90);
    Script.Print("yaw " + e.SelectedInstance.YawAngle);
    e.TranslateSelectedModelInstance(4, 5, 6);
    ModelInstance@ s = e.SelectedInstance;
    Script.Print("at " + s.PositionX + " " + s.PositionY + " " + s.PositionZ);
  )")) << Host().Log().toStdString();
  // The local updates do not replace sending: both requests go out, turn first, then move.
  EXPECT_EQ(CommandLog(),
            std::vector<TLoggedCommand>({Program(155, Wire().F(90)), Program(154, Wire().F(4).F(5).F(6))}));

  // Unselected: no instance, and the handler receives none.
  ASSERT_TRUE(RunMain("@Project.Actions.Edit.OnSelectionChange = @Selected;", kSelectionHandler));
  // Selection type 0 alone clears the selection. The handler gets null and sees SelectedInstance
  // null as well, printing "none null".
  Data(56, {0});
  EXPECT_EQ(Edit().SelectedInstance(), nullptr);
  // Turning without a selection only sends.
  Edit().RotateSelectedModel(30);
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>({Program(155, Wire().F(30))}));
  EXPECT_EQ(Host().Printed(), QStringList({"ModelInstance 12 1 2 3 45 same", "yaw 90", "at 4 5 6", "none null"}));
}

TEST_F(EditSession, ACutSelectionChangesNothing) {
  ASSERT_TRUE(RunMain("@Project.Actions.Edit.OnSelectionChange = @Selected;", kSelectionHandler));
  Data(56, Selection(12, 1, 2, 3, 45));
  TModelInstanceContent* selected = Edit().SelectedInstance();
  const std::vector<uint8_t> full = Selection(13, 1, 2, 3, 4);
  const char* const errors[] = {
      "Impossible to read the selection type.",   "Impossible to read the Model ID.",
      "Impossible to read the Model position X.", "Impossible to read the Model position Y.",
      "Impossible to read the Model position Z.", "Impossible to read the Model position YawAngle."};
  // Each cut ends the payload just before one field: 0 before the type, 1 before the id (after 1
  // byte), then 5, 9, 13 and 17 before X, Y, Z and yaw (4 bytes each).
  const size_t cuts[] = {0, 1, 5, 9, 13, 17};
  for (size_t i = 0; i < std::size(cuts); ++i) {
    // A cut payload fails on the first field it lacks, so errors[i] is the message for the field
    // starting at cuts[i].
    EXPECT_EQ(ErrorOf([&] { Data(56, std::vector<uint8_t>(full.begin(), full.begin() + cuts[i])); }), errors[i]);
  }
  // After all six failures the earlier selection is still the same object, and the handler ran
  // only for the first, whole update.
  EXPECT_EQ(Edit().SelectedInstance(), selected);
  EXPECT_EQ(Host().Printed().size(), 1);
}

TEST_F(EditSession, AReplacedSelectionStaysReadableForTheHandlesTheScriptKept) {
  ASSERT_TRUE(RunMain("@Project.Actions.Edit.OnSelectionChange = @Selected;", R"(
    ModelInstance@ g_first;
    ModelInstance@ g_got;
    void Selected(VelmoraEditModule@ Caller, ModelInstance@ Instance) {
      if (Instance is null) { Script.Print("none"); return; }
      if (g_first is null) {
        @g_first = Instance;
        @g_got = Caller.SelectedInstance;
        Script.Print("kept " + Instance.ModelID);
        return;
      }
      try {
        Script.Print("now " + Instance.ModelID + " old " + g_first.ModelID + " " + g_first.PositionX + " " +
                     g_first.PositionY + " " + g_first.PositionZ + " " + g_first.YawAngle + " got " + g_got.ModelID);
      } catch {
        Script.Print("stale " + Instance.ModelID);
      }
    })"));
  Data(56, Selection(12, 1, 2, 3, 45));
  Data(56, Selection(13, 0, 0, 0, 0));
  Data(56, {0});
  // The old handle still reads 12 at 1 2 3 45 after 13 replaced it; the handle taken from
  // SelectedInstance during the first call reads 12 too.
  EXPECT_EQ(Host().Printed().mid(0, 3), QStringList({"kept 12", "now 13 old 12 1 2 3 45 got 12", "none"}));

  // A flood of selections keeps the last kKeptSelections instances alive, never more; the
  // first one then goes and the handle kept to it is refused.
  const size_t live = TKyrnLiveObjects::Count();
  // 2000 selections with ids 0 to 1999 push the first instance out of the kept window.
  for (int i = 0; i < 2000; ++i) Data(56, Selection(uint32_t(i), 0, 0, 0, 0));
  // However many selections come in, the live objects grow by at most kKeptSelections.
  EXPECT_LE(TKyrnLiveObjects::Count(), live + TEditModule::kKeptSelections);
  // Reading g_first now throws in the script, so the catch prints "stale" with the id of the last
  // selection, 1999.
  EXPECT_EQ(Host().Printed().last(), "stale 1999");
}

// ---- model files ----------------------------------------------------------------------------------

namespace {

// The file dialog answers with the path it is given.
class FixedDialog : public TKyrnFileDialogService {
 public:
  // The requested caption is ignored; both dialogs return whatever Path the test set.
  QString SelectFileToOpen(const QString&) override { return Path; }
  QString SelectFileToSave(const QString&) override { return Path; }
  QString Path;
};

// The path is returned even when opening fails; the failed EXPECT records the problem instead.
QString WriteEditedFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

// A free function registered with the script engine cannot capture the fixture, so the module is
// reached through this global; SetUp sets it and TearDown clears it.
TEditModule* g_edit = nullptr;
// The text of AddNewModel's failure inside a script call ("" when it succeeds).
std::string AddModelError(TKyrnURI* uri) {
  return ErrorOf([&] { g_edit->AddNewModel(uri, "Test", TreeModel); });
}

class EditFiles : public EditSession {
 protected:
  void SetUp() override {
    // The base SetUp runs first because Edit() and Host() need the session it prepares.
    EditSession::SetUp();
    KyrnSetFileDialogs(&m_dialog);
    g_edit = &Edit();
    // Registered so a script can print the failure text instead of failing its run.
    KyrnBuildHelper(*Host()).RegisterGlobalFunction("string AddModelError(URI@ Model)", KyrnFunction<&AddModelError>());
  }
  void TearDown() override {
    // Undoes SetUp in reverse order before the base session goes.
    KyrnSetFileDialogs(nullptr);
    g_edit = nullptr;
    EditSession::TearDown();
  }
  // Picks `path` in the file dialog and adds it as a model.
  bool AddPicked(const QString& path, const std::string& category = "ModelCategory::TreeModel") {
    // SelectLocalFileToOpen asks the installed dialog, so the script's URI gets exactly this path.
    m_dialog.Path = path;
    return RunMain(
        "URI@ u = URI(); u.SelectLocalFileToOpen(null);\n"
        "Project.Actions.Edit.AddNewModel(u, 'Birch', " +
        category + ");");
  }

  FixedDialog m_dialog;
  QTemporaryDir m_folder;
};

}  // namespace

TEST_F(EditFiles, APickedFileIsSentWithItsExtension) {
  // For "birch.tar.obj" only ".obj" is sent as the extension, followed by the file's bytes and
  // TreeModel as 14.
  const QString model = WriteEditedFile(m_folder.filePath("birch.tar.obj"), "OBJ-DATA");
  ASSERT_TRUE(AddPicked(model)) << Host().Log().toStdString();
  EXPECT_EQ(CommandLog(),
            std::vector<TLoggedCommand>({Program(153, Wire().Str("Birch").Str(".obj").File("OBJ-DATA").U8(14))}));

  // A name without extension sends an empty one, and the file still; AllModels goes as 255.
  const QString bare = WriteEditedFile(m_folder.filePath("README"), "x");
  ASSERT_TRUE(AddPicked(bare, "ModelCategory::AllModels")) << Host().Log().toStdString();
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>({Program(153, Wire().Str("Birch").Str("").File("x").U8(255))}));
}

TEST_F(EditFiles, AFileOfTheScriptsPackageIsSent) {
  QDir(m_folder.path()).mkpath("main.velscriptresources");
  WriteEditedFile(m_folder.filePath("main.velscriptresources/tree.glb"), "GLB");
  const QString script = WriteEditedFile(m_folder.filePath("main.velscript"), R"(
    void main() {
      Project.Actions.Edit.AddNewModel(Script.GetResource("tree.glb"), "Tree", ModelCategory::TreeModel);
    })");
  // The script is built from its file, so GetResource("tree.glb") resolves inside the
  // main.velscriptresources folder next to it.
  ASSERT_TRUE(Host()->StartNewModule("MainModule") && Host()->AddSectionFromFile(script.toStdString()) &&
              Host()->BuildModule() && Host()->RunMain())
      << Host().Log().toStdString();
  EXPECT_EQ(CommandLog(),
            std::vector<TLoggedCommand>({Program(153, Wire().Str("Tree").Str(".glb").File("GLB").U8(14))}));
}

TEST_F(EditFiles, AnyOtherFileIsNeitherReadNorSent) {
  const QString refused = "[TEditModule::AddNewModel]Impossible to write a file into command blob.";
  // A path the user never picked (the URI made by native code, as a server could have it made).
  TKyrnURI outside(WriteEditedFile(m_folder.filePath("secret.key"), "SECRET"));
  Host()->RegisterGlobalProperty("URI Outside", static_cast<TKyrnObject*>(&outside));
  EXPECT_FALSE(RunMain("Project.Actions.Edit.AddNewModel(Outside, 'Key', ModelCategory::GeneralModel);"));
  ASSERT_TRUE(RunMain("Script.Print(AddModelError(Outside)); Script.Print(AddModelError(URI()));"))
      << Host().Log().toStdString();

  // A picked file above the size cap (sparse: nothing is written).
  QFile huge(m_folder.filePath("huge.obj"));
  // Resizing to one byte over kMaxModelFileBytes makes a sparse file without writing its contents.
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(TEditModule::kMaxModelFileBytes + 1));
  huge.close();
  m_dialog.Path = huge.fileName();
  ASSERT_TRUE(RunMain("URI@ u = URI(); u.SelectLocalFileToOpen(null); Script.Print(AddModelError(u));"));
  // A picked path that is no regular file.
  m_dialog.Path = m_folder.path();
  ASSERT_TRUE(RunMain("URI@ u = URI(); u.SelectLocalFileToOpen(null); Script.Print(AddModelError(u));"));

  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>());
  const QStringList printed = Host().Printed();
  // Five prints are expected: the engine's exception report from the failed run, then four
  // refusals (the native URI, an empty URI, the oversized file and the folder).
  ASSERT_EQ(printed.size(), 5) << printed.join('\n').toStdString();
  EXPECT_TRUE(printed[0].contains("Caught an exception from the application")) << printed[0].toStdString();
  EXPECT_EQ(printed.mid(1), QStringList({refused, refused, refused, refused})) << printed.join('\n').toStdString();
  // Outside a script call no script may read anything.
  EXPECT_EQ(ErrorOf([&] { Edit().AddNewModel(&outside, "Key", GeneralModel); }), refused.toStdString());
}

TEST(EditFileNames, TheExtensionRunsFromTheLastDotOfTheName) {
  // Only the last dot of the final name component counts: a dot in a folder name gives no
  // extension, a leading dot makes the whole name the extension, and an empty path gives "".
  EXPECT_EQ(TEditModule::FileExtension("/a/b/model.tar.obj"), ".obj");
  EXPECT_EQ(TEditModule::FileExtension("/a/b.d/model"), "");
  EXPECT_EQ(TEditModule::FileExtension("/a/.hidden"), ".hidden");
  EXPECT_EQ(TEditModule::FileExtension(""), "");
}

}  // namespace velmora
