// The model library: content Models parsed (and cut), the data codes that add and change
// models and deliver thumbnails, the thumbnail request, and the script types Model and
// ModelList.
#include <gtest/gtest.h>

#include <KyrnLiveObjects.h>
#include <QStringList>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "ModelFixture.h"
#include "ProjectFixture.h"
#include "modules/ModelContents.h"
#include "project/ProjectUnit.h"
#include "CasePrinting.h"

namespace velmora {

namespace {

QStringList NamesOf(const TModelList& list) {
  QStringList names;
  for (TKyrnObject* item : list.Items()) names << static_cast<TModelContent*>(item)->Name;
  return names;
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct ModelsReplyCase {
  const char* name;
  std::function<void(Wire&)> body;  // behind the status and version bytes
  std::string error;                // empty: parsed
  QStringList names;                // the list afterwards
};

class ModelsReply : public BoundLibraries, public ::testing::WithParamInterface<ModelsReplyCase> {};

}  // namespace

TEST_P(ModelsReply, FillsTheListAndKeepsWhatWasReadBeforeACut) {
  const ModelsReplyCase& row = GetParam();
  TProject project;
  GiveSessionObjects(project);
  TModelList& list = *TModelList::Of(project.ContentList.get());
  // A first reply, which every reply replaces.
  TKyrnBlobPtr first = BlobOf(Wire().U8(0).U8(1).I32(1).Model(1, 1, 500, "Earlier"));
  TProject::CheckContentStatus(first.get());
  project.ParseContent(21, first.get());
  ASSERT_EQ(NamesOf(list), QStringList({"Earlier"}));

  Wire reply;
  reply.U8(0).U8(1);
  if (row.body) row.body(reply);
  TKyrnBlobPtr blob = BlobOf(reply);
  EXPECT_EQ(ErrorOf([&] {
              TProject::CheckContentStatus(blob.get());
              project.ParseContent(21, blob.get());
            }),
            row.error);
  EXPECT_EQ(NamesOf(list), row.names);
}

INSTANTIATE_TEST_SUITE_P(
    Models, ModelsReply,
    ::testing::Values(
        ModelsReplyCase{
            "two",
            [](Wire& w) { w.I32(2).Model(1, 7, 11, "Office").Model(3, 14, 12, QString::fromUtf8("Chêne")); },
            "",
            {"Office", QString::fromUtf8("Chêne")}},
        ModelsReplyCase{"none", [](Wire& w) { w.I32(0); }, "", {}},
        ModelsReplyCase{"negative_count", [](Wire& w) { w.I32(-4).Model(1, 1, 1, "Ignored"); }, "", {}},
        ModelsReplyCase{"no_count", nullptr, "Impossible to read the number of models.", {}},
        ModelsReplyCase{
            "cut_type", [](Wire& w) { w.I32(2).Model(1, 1, 1, "A"); }, "Impossible to read the model type.", {"A"}},
        ModelsReplyCase{"cut_category",
                        [](Wire& w) { w.I32(2).Model(1, 1, 1, "A").U8(1); },
                        "Impossible to read the model category.",
                        {"A"}},
        ModelsReplyCase{"cut_id",
                        [](Wire& w) { w.I32(2).Model(1, 1, 1, "A").U8(1).U8(2).U8(0); },
                        "Impossible to read the model pointer.",
                        {"A"}},
        ModelsReplyCase{"cut_name",
                        [](Wire& w) { w.I32(2).Model(1, 1, 1, "A").U8(1).U8(2).U32(3).U8(0x85).U8('x'); },
                        "Impossible to read the model name.",
                        {"A"}},
        // A count far beyond the reply (the most one may announce) allocates nothing: the
        // first missing record fails.
        ModelsReplyCase{"huge_count",
                        [](Wire& w) { w.I32(TContentList::kMaxReplyItems).Model(1, 1, 1, "A"); },
                        "Impossible to read the model type.",
                        {"A"}}),
    kyrn_testing::CaseName());

// ---- data codes and scripts against the test server ---------------------------------------------

TEST_F(ModelSession, ScriptsReadTheModelsOfTheServersReply) {
  ASSERT_TRUE(RunMain(R"(
    ModelList@ models = Project.Models;
    Script.Print("" + models.Count);
    Model@ oak = models.GetModelFromModelID(12);
    Script.Print(oak.Name + " " + int(oak.Category) + " " + (oak.Category == ModelCategory::TreeModel ? "tree" : "?"));
    Script.Print(models.GetModelFromModelID(99) is null ? "none" : "found");
    ProjectContent@ content = oak;
    Model@ back = cast<Model>(content);
    Script.Print(back is oak ? "same" : "other");
    Script.Print("" + int(ModelCategory::AllModels) + " " + int(ModelCategory::VideoWallModel));
  )")) << Host().Log().toStdString();
  EXPECT_EQ(Host().Printed(), QStringList({"2", "Oak 14 tree", "none", "same", "-1 18"}));
}

TEST_F(ModelSession, AddedAndChangedModelsUpdateTheListAndRaiseTheListEvent) {
  ASSERT_TRUE(RunMain(R"(
    @Project.Actions.Edit.OnModelListUpdate = @Updated;
  )",
                      R"(
    void Updated(VelmoraEditModule@ Caller) {
      string line = "updated";
      for (int i = 0; i < Project.Models.Count; i++) {
        Model@ m = Project.Models.Model(i);
        line += " " + m.Name + ":" + int(m.Category);
      }
      Script.Print(line);
    })"))
      << Host().Log().toStdString();

  Data(57, Wire().Model(2, 9, 7, "Crane"));
  TKyrnBitmapInstance* bitmap = Model(7).Bitmap;
  Data(60, Wire().Model(5, 2, 7, "Tower crane"));  // the model type is ignored
  EXPECT_EQ(Model(7).ModelType, 2);
  EXPECT_EQ(Model(7).Bitmap, bitmap);
  EXPECT_FALSE(Model(7).ThumbnailLoaded);
  Data(60, Wire().Model(1, 1, 999, "Nobody"));  // no model has the id: nothing changes
  // A second model with an id already in the list: the first one answers for the id.
  Data(57, Wire().Model(1, 0, 7, "Second crane"));
  EXPECT_EQ(Model(7).Name, "Tower crane");
  // Cut records change nothing and raise nothing.
  EXPECT_EQ(ErrorOf([&] { Data(57, Wire().U8(1).U8(1).U32(8)); }), "Impossible to read the model name.");
  EXPECT_EQ(ErrorOf([&] { Data(60, Wire().U8(1)); }), "Impossible to read the model category.");

  EXPECT_EQ(Host().Printed(), QStringList({"updated Office:7 Oak:14 Crane:9", "updated Office:7 Oak:14 Tower crane:2",
                                           "updated Office:7 Oak:14 Tower crane:2",
                                           "updated Office:7 Oak:14 Tower crane:2 Second crane:0"}));
}

// A script may put any object into the model list through List, and free it afterwards: the
// data codes and the lookup by id pass over such entries, whatever they were. Freed storage
// still reads as what was there (or as whatever came there since), so a walk cannot tell a
// freed entry from a live one by looking at it: one whose storage still reads as a model with
// the Oak's id stands first in the list, and only the live-object registry passes over it.
TEST_F(ModelSession, EntriesTheScriptAddedAndFreedArePassedOverByEveryWalk) {
  ASSERT_TRUE(RunMain(R"(
    List@ list = Project.Models;
    VelmoraCollaborationContentModule@ module = Project.Actions.Collaboration.Content;
    DataBlob@ freed = module.CreateData();
    list.Add(freed);
    list.Add(module.CreateData());
    list.Add(Project.Models.GetModelFromModelID(12));
    module.DeleteData(freed);
    Script.Print("" + list.Count);
  )")) << Host().Log().toStdString();
  ASSERT_EQ(Host().Printed(), QStringList({"5"}));
  velmora::TModelContent* oak = &Model(12);
  alignas(velmora::TModelContent) unsigned char freedModel[sizeof(velmora::TModelContent)];
  auto* stale = ::new (freedModel) velmora::TModelContent(nullptr, "Stale", 1, 14, 12);
  TKyrnLiveObjects::Remove(static_cast<TKyrnObject*>(stale));  // freed, as far as the registry knows
  Models().Items().prepend(stale);

  // The entries sit between the two Oaks: the update reaches both, the thumbnail the first.
  Data(60, Wire().Model(1, 2, 12, "Oak tree"));
  Data(58, Wire().U32(12).Binary(PngPicture(2, 2)));
  Data(58, Wire().U32(99).Binary(PngPicture(2, 2)));
  EXPECT_EQ(&Model(12), oak);
  EXPECT_EQ(Model(12).Name, "Oak tree");
  EXPECT_TRUE(Model(12).ThumbnailLoaded);
  EXPECT_EQ(stale->Name, "Stale");
  EXPECT_FALSE(stale->ThumbnailLoaded);
  EXPECT_TRUE(RunMain(R"(
    Script.Print(Project.Models.GetModelFromModelID(12).Name);
    Script.Print(Project.Models.GetModelFromModelID(99) is null ? "none" : "found");
  )")) << Host().Log().toStdString();
  EXPECT_EQ(Host().Printed().mid(1), QStringList({"Oak tree", "none"}));

  Models().Items().removeAll(stale);
  stale->~TModelContent();
}

TEST_F(ModelSession, TheThumbnailIsAskedForOnEveryReadUntilItArrives) {
  const std::string globals = R"(
    void Changed(Model@ Caller) {
      Script.Print("thumbnail " + Caller.Name + " " + Caller.Bitmap.Width + "x" + Caller.Bitmap.Height);
    })";
  ASSERT_TRUE(RunMain(R"(
    Model@ oak = Project.Models.GetModelFromModelID(12);
    @oak.OnThumbnailChange = @Changed;
    for (int i = 0; i < 3; i++) Script.Print("" + oak.Bitmap.Width);
  )",
                      globals))
      << Host().Log().toStdString();
  const TLoggedCommand request = Program(159, Wire().U8(1).U32(12));
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>(3, request));

  // The picture comes through the session's data stream.
  PushData("velmora", 58, Wire().U32(12).Binary(PngPicture(3, 2)));
  SpinUntil([&] {
    m_project->DispatchData();
    return Model(12).ThumbnailLoaded;
  });
  ASSERT_TRUE(Model(12).ThumbnailLoaded);
  ASSERT_TRUE(RunMain(R"(
    Bitmap@ b = Project.Models.GetModelFromModelID(12).Bitmap;
    Script.Print("" + b.Width + "x" + b.Height);
  )",
                      globals))
      << Host().Log().toStdString();
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>());
  EXPECT_EQ(Host().Printed(), QStringList({"0", "0", "0", "thumbnail Oak 3x2", "3x2"}));
}

namespace {

// A BMP header that announces a `width` x `height` picture of 32-bit pixels, without them.
QByteArray BmpHeader(int32_t width, int32_t height) {
  QByteArray bytes(54, '\0');
  auto put32 = [&](int at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (8 * i)) & 0xFF);
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(2, 54 + uint32_t(width) * uint32_t(height) * 4);
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  bytes[26] = 1;   // planes
  bytes[28] = 32;  // bits per pixel
  return bytes;
}

}  // namespace

TEST_F(ModelSession, ARefusedPictureLeavesTheModelAsItWas) {
  ASSERT_TRUE(RunMain(R"(@Project.Models.GetModelFromModelID(12).OnThumbnailChange = @Changed;)",
                      R"(void Changed(Model@ Caller) { Script.Print("changed " + Caller.Bitmap.Width); })"));
  TModelContent& oak = Model(12);
  // 8000 x 8000 is a bitmap size the client allows, but its pixels pass the decoding limit.
  const QByteArray hostile = BmpHeader(8000, 8000);
  static const char kNotAPicture[] = "\x89PNG\r\n\x1a\n not a picture";
  const QByteArray garbage(kNotAPicture, sizeof(kNotAPicture) - 1);
  for (const QByteArray& picture : {hostile, garbage}) {
    EXPECT_EQ(ErrorOf([&] { Data(58, Wire().U32(12).Binary(picture)); }), "Impossible to load the model thumbnail.");
    EXPECT_FALSE(oak.ThumbnailLoaded);
    EXPECT_TRUE(oak.Bitmap->IsEmpty());
  }
  Data(58, Wire().U32(12));  // no picture behind the id: unchanged, no failure
  EXPECT_FALSE(oak.ThumbnailLoaded);

  Data(58, Wire().U32(12).Binary(PngPicture(4, 4)));
  EXPECT_EQ(ErrorOf([&] { Data(58, Wire().U32(12).Binary(hostile)); }), "Impossible to load the model thumbnail.");
  EXPECT_TRUE(oak.ThumbnailLoaded);
  EXPECT_EQ(oak.Bitmap->Width(), 4);

  // An id that no model has changes nothing and reads no further.
  Data(58, Wire().U32(99).Binary(PngPicture(2, 2)));
  EXPECT_EQ(Model(11).Bitmap->Width(), 0);
  EXPECT_EQ(ErrorOf([&] { Data(58, Wire().U8(0).U8(0)); }), "Impossible to read the model pointer.");
  EXPECT_EQ(Host().Printed(), QStringList({"changed 4"}));
}

// The decoded thumbnails of all models together stay within the budget, however many models
// the server sends pictures for: each picture past it releases the thumbnails read least
// recently, whose bitmaps (still the objects scripts hold) become empty and are asked for again
// on their next read.
TEST_F(ModelSession, DecodedThumbnailsStayWithinTheBudgetReleasingTheLeastRecentlyRead) {
  const QByteArray large = PngPicture(4000, 4000);  // 61 MiB of pixels: five pass the budget
  const qint64 pictureBytes = qint64(4000) * 4000 * 4;
  ASSERT_GT(5 * pictureBytes, TModelContent::kThumbnailBudgetBytes);
  ASSERT_LE(4 * pictureBytes, TModelContent::kThumbnailBudgetBytes);
  const qint64 before = TModelContent::ThumbnailBytes();
  for (uint32_t id = 100; id < 105; ++id) Data(57, Wire().Model(1, 1, id, "M" + QString::number(id)));
  // The script holds the bitmap of 101 throughout and looks at it once 104's picture is in.
  ASSERT_TRUE(RunMain(R"(
    @held = Project.Models.GetModelFromModelID(101).Bitmap;
    @Project.Models.GetModelFromModelID(104).OnThumbnailChange = @Changed;
  )",
                      R"(
    Bitmap@ held;
    void Changed(Model@ Caller) { Script.Print("" + Caller.Bitmap.Width + " " + held.Width); })"))
      << Host().Log().toStdString();
  CommandLog();
  const auto decodedBytes = [&] {
    qint64 bytes = 0;
    for (TKyrnObject* item : Models().Items()) bytes += static_cast<TModelContent*>(item)->Bitmap->Image().sizeInBytes();
    return bytes;
  };
  for (uint32_t id = 100; id < 104; ++id) Data(58, Wire().U32(id).Binary(large));
  EXPECT_EQ(decodedBytes(), 4 * pictureBytes);
  Model(100).ScriptGetBitmap();  // a script reads 100 again: 101 is now the least recently read
  Data(58, Wire().U32(104).Binary(large));

  EXPECT_LE(decodedBytes(), TModelContent::kThumbnailBudgetBytes);
  EXPECT_EQ(TModelContent::ThumbnailBytes() - before, decodedBytes());
  EXPECT_FALSE(Model(101).ThumbnailLoaded);
  EXPECT_TRUE(Model(101).Bitmap->IsEmpty());
  for (uint32_t id : {100u, 102u, 103u, 104u}) EXPECT_TRUE(Model(id).ThumbnailLoaded) << id;
  EXPECT_EQ(Host().Printed(), QStringList({"4000 0"})) << "the held bitmap reads as empty";
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>());

  // The released model asks again when read, and takes its picture back.
  Model(101).ScriptGetBitmap();
  EXPECT_EQ(CommandLog(), std::vector<TLoggedCommand>({Program(159, Wire().U8(1).U32(101))}));
  Data(58, Wire().U32(101).Binary(large));
  EXPECT_TRUE(Model(101).ThumbnailLoaded);
  EXPECT_FALSE(Model(102).ThumbnailLoaded) << "the least recently read once 101 was back";
  EXPECT_LE(decodedBytes(), TModelContent::kThumbnailBudgetBytes);

  // Freed models take their thumbnails out of the count (the second reply after frees them).
  m_project->UpdateContent(21);
  m_project->UpdateContent(21);
  Data(58, Wire().U32(12).Binary(PngPicture(2, 2)));
  EXPECT_EQ(TModelContent::ThumbnailBytes() - before, 2 * 2 * 4);
}

TEST_F(ModelSession, ACategoryWithoutANameReadsAsItsNumber) {
  Data(57, Wire().Model(1, 0, 40, "Uncategorised"));
  ASSERT_TRUE(RunMain(R"(Script.Print("" + int(Project.Models.GetModelFromModelID(40).Category));)"));
  EXPECT_EQ(Host().Printed(), QStringList({"0"}));
}

TEST_F(ModelSession, AThumbnailRequestWithoutAConnectionFailsWithItsText) {
  TModelContent orphan(nullptr, "Orphan", 1, 1, 5);
  EXPECT_EQ(ErrorOf([&] { orphan.ScriptGetBitmap(); }),
            "[TModelContent::ScriptGetBitmap]Impossible to create the command to send to the server.");
}

}  // namespace velmora
