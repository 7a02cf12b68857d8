// The frameworks the features plug into: content items and their script type, the content
// list's slots and its list parser, the module base and the module container with its
// construction, registration and permission tables, and OpenLinkAt.
#include <gtest/gtest.h>

#include <QStringList>
#include <QUrl>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "ScriptHost.h"
#include "connection/Commandsunit.h"
#include "modules/ActionModuleUnit.h"
#include "modules/ContentListRows.h"
#include "contentlist/ContentListUnit.h"
#include "contentlist/ProjectContentUnit.h"
#include "project/ActionUnit.h"
#include "utils/Utils.h"
#include "CasePrinting.h"

namespace velmora {

namespace {

// What the test modules and lists did, in order.
QStringList g_events;

// Looks the name up by the slot's underlying value, so the table must list the names in
// TModuleSlot's enumerator order, Input through Edit. The slot must be one of these nine.
const char* SlotName(TModuleSlot slot) {
  static const char* const names[] = {"Input",         "Navigation",     "Context", "Visibility", "Animation",
                                      "Scenario",      "Collaboration",  "CustomCommands", "Edit"};
  return names[size_t(slot)];
}

// Logs its construction and destruction to g_events under its slot's name. The module tests
// compare those lines to see the order in which the container makes and frees its modules.
class TTestModule : public TActionModule {
 public:
  TTestModule(TCommandHandler& commands, TContentList& contents, TModuleSlot slot)
      : TActionModule(commands, contents), Slot(slot) {
    g_events << QString("new ") + SlotName(slot);
  }
  ~TTestModule() override { g_events << QString("free ") + SlotName(Slot); }
  // Kept so the destructor can log the same name the constructor logged.
  const TModuleSlot Slot;
};

// One instantiation per slot fits the plain function pointer a TModuleRow holds. The slot is fixed
// at compile time because the pointer cannot carry it.
template <TModuleSlot S>
std::unique_ptr<TKyrnObject> CreateModule(TCommandHandler& commands, TContentList& contents) {
  return std::make_unique<TTestModule>(commands, contents, S);
}
// Registers the script type "Test" + slot name + "Module" (for Context, "TestContextModule"). This
// must match the type in the slot's getter declaration in kTestModules. It then adds the Enabled
// property and logs the registration.
template <TModuleSlot S>
void RegisterModule(TKyrnScriptInstance& instance) {
  const std::string type = std::string("Test") + SlotName(S) + "Module";
  instance.RegisterObjectType(type);
  TActionModule::RegisterEnabled(instance, type);
  g_events << QString("register ") + SlotName(S);
}
// Pairs the slot's factory and registration instantiations with the script getter declaration, so
// the three cannot fall out of step.
template <TModuleSlot S>
TModuleRow Row(const char* getter) {
  return {S, &CreateModule<S>, &RegisterModule<S>, getter};
}
// The lookup a permission row uses: the container's module in slot S, seen as a TActionModule.
template <TModuleSlot S>
TActionModule* ModuleIn(TActions& actions) {
  return actions.ModuleAs<TActionModule>(S);
}

// Every slot, in slot order.
const std::vector<TModuleRow> kTestModules = {
    Row<TModuleSlot::Input>("TestInputModule@ get_Input()"),
    Row<TModuleSlot::Navigation>("TestNavigationModule@ get_Navigation()"),
    Row<TModuleSlot::Context>("TestContextModule@ get_Context()"),
    Row<TModuleSlot::Visibility>("TestVisibilityModule@ get_Visibility()"),
    Row<TModuleSlot::Animation>("TestAnimationModule@ get_Animation()"),
    Row<TModuleSlot::Scenario>("TestScenarioModule@ get_Scenario()"),
    Row<TModuleSlot::Collaboration>("TestCollaborationModule@ get_Collaboration()"),
    Row<TModuleSlot::CustomCommands>("TestCustomCommandsModule@ get_CustomCommands()"),
    Row<TModuleSlot::Edit>("TestEditModule@ get_Edit()"),
};

// The navigation slot stands in for a module enabled at every update (as the camera module).
const std::vector<TPermissionRow> kTestPermissions = {
    {0, &ModuleIn<TModuleSlot::Navigation>, TGate::Caller},    {0x0040, &ModuleIn<TModuleSlot::Context>, TGate::Self},
    {0x0010, &ModuleIn<TModuleSlot::Animation>, TGate::Self},  {0x0020, &ModuleIn<TModuleSlot::Scenario>, TGate::Self},
    {0x0400, &ModuleIn<TModuleSlot::Visibility>, TGate::Self}, {0x0800, &ModuleIn<TModuleSlot::Edit>, TGate::Self},
};

// Handed to TActions in place of the client's own tables, so only the test modules and the test
// permission rows are made and switched.
const TActionsTables kTestTables{kTestModules, kTestPermissions};

// Two sibling item types let a script cast between them and get null for the wrong one.
class TTestItem : public TProjectContent {
 public:
  using TProjectContent::TProjectContent;
};
class TOtherItem : public TProjectContent {
 public:
  using TProjectContent::TProjectContent;
};
// A list with no behaviour of its own, so only its creation through the content list's rows is
// observed.
class TTestList : public TKyrnList {};

// Logs the slot's numeric value, so Roads shows up as "new list 7" in the expected events.
template <TContentSlot S>
std::unique_ptr<TKyrnObject> CreateList(TCommandHandler&, TContentList&) {
  g_events << QString("new list %1").arg(int(S));
  return std::make_unique<TTestList>();
}
template <TContentSlot S>
void RegisterList(TKyrnScriptInstance&) {
  g_events << QString("register list %1").arg(int(S));
}

// Clears the event log before each test, so each test compares only its own events. The command
// helper has no connection, so any command it is asked to make fails.
class Framework : public BoundLibraries {
 protected:
  void SetUp() override { g_events.clear(); }
  TCommandHandler m_commands{nullptr};
};

}  // namespace

// Registers the base type before the item types that derive from it. The script takes a Road up to
// ProjectContent and casts it back. "same" shows the handle still refers to TheRoad itself. The
// Camera cast to Road gives null, and an Object handle casts back to ProjectContent.
TEST_F(Framework, ContentItemsReachScriptsAsProjectContentAndBackAsTheSameObject) {
  TestScriptHost host;
  TProjectContent::Register(*host);
  TProjectContent::RegisterItemType<TTestItem>(*host, "Road");
  TProjectContent::RegisterItemType<TOtherItem>(*host, "Camera");
  // The accented name checks that the item's QString reaches the script's string intact.
  TTestItem road(QString::fromUtf8("Rue de l'Été"), 7);
  TOtherItem camera("North", 0);
  host->RegisterGlobalProperty("Road TheRoad", static_cast<TKyrnObject*>(&road));
  host->RegisterGlobalProperty("Camera TheCamera", static_cast<TKyrnObject*>(&camera));
  ASSERT_TRUE(host.Run(R"(
    void main() {
      ProjectContent@ content = TheRoad;
      Road@ back = cast<Road>(content);
      Script.Print(content.Name + " " + (back is TheRoad ? "same" : "other"));
      ProjectContent@ other = TheCamera;
      Script.Print(cast<Road>(other) is null ? "null" : "road");
      Object@ object = TheCamera;
      Script.Print(cast<ProjectContent>(object).Name);
    })"))
      << host.Log().toStdString();
  EXPECT_EQ(host.Printed(), QStringList({QString::fromUtf8("Rue de l'Été same"), "null", "North"}));
}

// Changed with no closure set must simply return. SetName changes Name without calling the
// closure. The closure counts only when it is handed the item itself as the sender.
TEST_F(Framework, ChangedCallsTheClosureAndSetNameDoesNot) {
  TTestItem item("a", 1);
  int calls = 0;
  item.Changed();  // no closure: nothing
  item.OnChange = [&](TProjectContent* sender) { calls += sender == &item; };
  item.SetName("b");
  EXPECT_EQ(calls, 0);
  item.Changed();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(item.Name, "b");
}

// The rows are in slot order Cameras (0), Roads (7), Collaboration (9). The expected events show
// that every list is created before any is registered, each in row order. The block ends the list
// and the host before the events are compared.
TEST_F(Framework, TheContentListMakesFreesAndRegistersItsListsInSlotOrder) {
  const std::vector<TContentListRow> rows = {
      {TContentSlot::Cameras, &CreateList<TContentSlot::Cameras>, &RegisterList<TContentSlot::Cameras>},
      {TContentSlot::Roads, &CreateList<TContentSlot::Roads>, &RegisterList<TContentSlot::Roads>},
      {TContentSlot::Collaboration, &CreateList<TContentSlot::Collaboration>,
       &RegisterList<TContentSlot::Collaboration>}};
  {
    TContentList contents(m_commands, rows);
    TestScriptHost host;
    contents.Register(*host);
    EXPECT_NE(contents.ListAs<TTestList>(TContentSlot::Roads), nullptr);
    // Models has no row, so List gives null rather than an empty list.
    EXPECT_EQ(contents.List(TContentSlot::Models), nullptr);
  }
  EXPECT_EQ(g_events, QStringList({"new list 0", "new list 7", "new list 9", "register list 0", "register list 7",
                                   "register list 9"}));
  // With no rows, every slot up to Count stays empty.
  TContentList plain(m_commands, {});
  for (int slot = 0; slot < int(TContentSlot::Count); ++slot) EXPECT_EQ(plain.List(TContentSlot(slot)), nullptr);
  // The client's own rows fill their slots and no other.
  TContentList own(m_commands, ContentListRows());
  for (int slot = 0; slot < int(TContentSlot::Count); ++slot) {
    bool hasRow = false;
    // A slot counts as filled when any of the client's rows names it, whatever the row's position.
    for (const TContentListRow& row : ContentListRows()) hasRow |= row.Slot == TContentSlot(slot);
    EXPECT_EQ(own.List(TContentSlot(slot)) != nullptr, hasRow) << slot;
  }
}

// ParseList reads a count, then calls readItem that many times. These cases show what stays in the
// list when a read fails, and how long replaced items stay live.
TEST_F(Framework, AListIsFilledFromItsReplyAndAFailedItemKeepsTheItemsBeforeIt) {
  TContentList contents(m_commands, ContentListRows());
  TTestList list;
  // The message passed here is the one ErrorOf reports when a name is missing.
  auto readItem = [](kyrn_blob* reply) {
    return std::make_unique<TTestItem>(ReadBlobString(reply, "Impossible to read the item."), 0);
  };
  // Writes the count, then each name, then moves the blob's position back for reading. The count
  // may disagree with the number of names, which is what the failure cases rely on.
  auto reply = [](int32_t count, std::vector<const char*> names) {
    kyrn_blob* blob = nullptr;
    kyrn_api.kyrn_blob_create(&blob);
    kyrn_api.kyrn_blob_write_int32(blob, count);
    for (const char* name : names) WriteBlobString(blob, name, "write");
    kyrn_api.kyrn_blob_seek(blob, 0, 1);
    return TKyrnBlobPtr(blob);
  };
  auto names = [&] {
    QStringList result;
    for (TKyrnObject* item : list.Items()) result << static_cast<TTestItem*>(item)->Name;
    return result;
  };

  // First reply: two names, two items, in reply order.
  contents.ParseList(list, reply(2, {"a", "b"}).get(), "count", readItem);
  EXPECT_EQ(names(), QStringList({"a", "b"}));
  // The first reply's first item, followed below to see when it stops being live.
  TKyrnObject* kept = list.Items().front();

  // A count past the reply's items (the most a reply may announce): the items before the
  // missing one stay.
  EXPECT_EQ(ErrorOf([&] { contents.ParseList(list, reply(TContentList::kMaxReplyItems, {"c"}).get(), "count", readItem); }),
            "Impossible to read the item.");
  // The failed reply still replaces the list. It keeps only "c", the item read before the missing
  // one.
  EXPECT_EQ(names(), QStringList({"c"}));
  EXPECT_TRUE(TKyrnLiveObjects::IsLive(kept));  // the previous reply's items live one reply more
  // Exactly one earlier reply's items are held for this list.
  EXPECT_EQ(contents.KeptFor(list), 1);
  contents.ParseList(list, reply(1, {"d"}).get(), "count", readItem);
  EXPECT_FALSE(TKyrnLiveObjects::IsLive(kept));  // and go with the reply after it

  // The largest count over a byte that reads as an empty name without being taken: one item,
  // not 65,536.
  TKyrnBlobPtr byteless = reply(TContentList::kMaxReplyItems, {});
  const uint8_t zero = 0;
  // Writes the single zero byte the comment above describes, then moves the position back for
  // reading. A parser that looped over the full count on a read that never advances would build
  // kMaxReplyItems items.
  kyrn_api.kyrn_blob_seek(byteless.get(), 0, 3);
  kyrn_api.kyrn_blob_write_direct(byteless.get(), &zero, 1);
  kyrn_api.kyrn_blob_seek(byteless.get(), 0, 1);
  ErrorOf([&] { contents.ParseList(list, byteless.get(), "count", readItem); });
  // Whatever the error, the list ends with at most one item.
  EXPECT_LE(list.ScriptGetCount(), 1);

  // A negative count leaves an empty list and raises no error.
  contents.ParseList(list, reply(-3, {}).get(), "count", readItem);
  EXPECT_EQ(list.ScriptGetCount(), 0);
  // A reply too short for the count fails with the label that was passed in ("count"), not the
  // item message.
  EXPECT_EQ(ErrorOf([&] { contents.ParseList(list, EmptyBlob().get(), "count", readItem); }), "count");
}

// A new module is neither enabled nor active. Its constructor stores the helper and the content
// list in TActionModule's static members, which the checks read through the class.
TEST_F(Framework, ActiveChangesAreReportedOnlyWhenTheValueChanges) {
  TContentList contents(m_commands, ContentListRows());
  TTestModule module(m_commands, contents, TModuleSlot::Edit);
  EXPECT_FALSE(module.GetEnabled());
  EXPECT_FALSE(module.GetActive());
  EXPECT_EQ(TActionModule::CommandHandler, &m_commands);
  EXPECT_EQ(TActionModule::Contents, &contents);
  int calls = 0;
  module.OnActiveChange = [&](TActionModule*) { ++calls; };
  // Setting true twice calls the closure once: only a real change is reported, and false then
  // counts again.
  module.SetActive(true);
  module.SetActive(true);
  EXPECT_EQ(calls, 1);
  module.SetActive(false);
  EXPECT_EQ(calls, 2);
}

// The container makes, registers and frees its modules in orders of its own, not in kTestModules'
// slot order. Creation puts Collaboration third. Registration starts Scenario, Animation, Context
// and puts Collaboration late. Freeing follows creation order, not its reverse.
TEST_F(Framework, ModulesAreMadeFreedAndRegisteredInTheirOwnOrders) {
  TContentList contents(m_commands, ContentListRows());
  {
    TActions actions(m_commands, contents, kTestTables);
    TestScriptHost host;
    actions.Register(*host);
    host->RegisterGlobalProperty("VelmoraActions Actions", static_cast<TKyrnObject*>(&actions));
    // 0x0040 is Context's bit in kTestPermissions and Edit's bit 0x0800 is clear, hence "on off".
    // Input and CustomCommands have no permission row but still exist.
    actions.SetPermissions(0x0040);
    ASSERT_TRUE(host.Run(R"(
      void main() {
        Script.Print((Actions.Context.Enabled ? "on" : "off") + " " + (Actions.Edit.Enabled ? "on" : "off"));
        Script.Print((Actions.Input is null ? "none" : "input") + " " + (Actions.CustomCommands is null ? "none" : "custom"));
      })"))
        << host.Log().toStdString();
    EXPECT_EQ(host.Printed(), QStringList({"on off", "input custom"}));
  }
  const QStringList made = {"Input", "Navigation", "Collaboration", "Context", "Animation", "Scenario",
                            "Visibility", "CustomCommands", "Edit"};
  const QStringList registered = {"Input", "Navigation", "Scenario", "Animation", "Context",
                                  "Visibility", "CustomCommands", "Collaboration", "Edit"};
  QStringList expected;
  for (const QString& name : made) expected << "new " + name;
  for (const QString& name : registered) expected << "register " + name;
  for (const QString& name : made) expected << "free " + name;
  EXPECT_EQ(g_events, expected);
}

TEST_F(Framework, WithoutModulesVelmoraActionsOffersOnlyOpenLinkAt) {
  TContentList contents(m_commands, ContentListRows());
  TActions actions(m_commands, contents, TActionsTables{});
  actions.SetPermissions(0xFFFF);  // no rows: nothing to switch
  TestScriptHost host;
  actions.Register(*host);
  host->RegisterGlobalProperty("VelmoraActions Actions", static_cast<TKyrnObject*>(&actions));
  EXPECT_FALSE(host.Run("void main() { Object@ o = Actions.Input; }"));
  // Without a connection the command cannot be made: the script gets an exception.
  EXPECT_FALSE(host.Run("void main() { Actions.OpenLinkAt(1, 2); }"));
  // The failure to make the command reaches the script as an exception, and the host logs it.
  EXPECT_TRUE(host.Log().contains("Caught an exception from the application")) << host.Log().toStdString();
}

using kyrn_testing::PrintTo;  // the cases show readably in failures

// A word is a 16-bit permission value handed to SetPermissions.
struct PermissionCase {
  const char* name;
  std::vector<uint16_t> words;  // applied in turn; the last one decides
  // Enabled after the last word: navigation (always), context, animation, scenario, visibility, edit
  std::vector<bool> enabled;
};

class Permissions : public Framework, public ::testing::WithParamInterface<PermissionCase> {};

// Each word is applied in turn to the same container, so a case can check that a later, smaller
// word switches modules off again.
TEST_P(Permissions, TheWordSwitchesEachModuleByItsBit) {
  TContentList contents(m_commands, ContentListRows());
  TActions actions(m_commands, contents, kTestTables);
  for (uint16_t word : GetParam().words) actions.SetPermissions(word);
  // Same order as the enabled flags in PermissionCase.
  const TModuleSlot switched[] = {TModuleSlot::Navigation, TModuleSlot::Context,    TModuleSlot::Animation,
                               TModuleSlot::Scenario,   TModuleSlot::Visibility, TModuleSlot::Edit};
  for (size_t i = 0; i < std::size(switched); ++i) {
    // The slot name in the failure message tells which of the six modules disagreed.
    EXPECT_EQ(actions.ModuleAs<TActionModule>(switched[i])->GetEnabled(), GetParam().enabled[i]) << SlotName(switched[i]);
  }
  // Modules without a permission row are never switched.
  EXPECT_FALSE(actions.ModuleAs<TActionModule>(TModuleSlot::Collaboration)->GetEnabled());
}

// The navigation row has bit 0 and the Caller gate, so it is on in every case, even for 0. 0x0200
// has no row in kTestPermissions and switches nothing. 0x0E70 =
// 0x0800|0x0400|0x0200|0x0040|0x0020|0x0010 covers all five Self rows. Bits without a row change
// nothing, alone or mixed in. 0x0050 = 0x0040|0x0010 after 0x0E70 leaves context and animation on
// and turns scenario, visibility and edit off.
INSTANTIATE_TEST_SUITE_P(
    Framework, Permissions,
    ::testing::Values(PermissionCase{"zero", {0}, {true, false, false, false, false, false}},
                      PermissionCase{"traffic_only", {0x0200}, {true, false, false, false, false, false}},
                      PermissionCase{"every_bit", {0x0E70}, {true, true, true, true, true, true}},
                      PermissionCase{"unused_bits", {0x0E70 | 0x0180 | 0xC000}, {true, true, true, true, true, true}},
                      PermissionCase{"unused_bits_alone", {0x0180 | 0xC000}, {true, false, false, false, false, false}},
                      PermissionCase{"fewer_bits_later", {0x0E70, 0x0050}, {true, true, true, false, false, false}}),
    kyrn_testing::CaseName());

// ---- OpenLinkAt --------------------------------------------------------------------------------

class OpenLink : public Framework {
 protected:
  // Replaces the static opener with a recorder, so accepted links are collected instead of opened.
  void SetUp() override {
    Framework::SetUp();
    TActions::LinkOpener = [this](const QUrl& url) { m_opened << url.toString(); };
  }
  // Clears the static opener so no later test calls a lambda bound to this finished fixture.
  void TearDown() override { TActions::LinkOpener = nullptr; }
  // A reply that holds one string, positioned for reading.
  static TKyrnBlobPtr LinkReply(const QString& link) {
    TKyrnBlobPtr blob = EmptyBlob();
    WriteBlobString(blob.get(), link, "write");
    kyrn_api.kyrn_blob_seek(blob.get(), 0, 1);
    return blob;
  }
  QStringList m_opened;
};

// Of the ten links, only the https, HTTP and mailto ones reach the opener. The empty, file,
// javascript, ftp, bare path, smb and malformed http links are dropped quietly, with no error.
TEST_F(OpenLink, OnlyWebAndMailLinksAreOpened) {
  TContentList contents(m_commands, ContentListRows());
  TActions actions(m_commands, contents);
  const QString links[] = {"https://example.org/a?b=1", "HTTP://example.org/", "mailto:ana@example.org",
                           "",  "file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/x",
                           "/usr/bin/xterm", "smb://host/share", "http://exa mple.org/%zz"};
  for (const QString& link : links) actions.OpenLinkFrom(LinkReply(link).get());
  // The second link comes back with its scheme in lower case, as QUrl::toString gives it.
  EXPECT_EQ(m_opened, QStringList({"https://example.org/a?b=1", "http://example.org/", "mailto:ana@example.org"}));
  // Only a reply with no string at all fails, with the message of the URL read.
  EXPECT_EQ(ErrorOf([&] { actions.OpenLinkFrom(EmptyBlob().get()); }), "Impossible to read the data URL origin.");
}

// Clears the static opener before the server fixture tears down, so a stale lambda cannot outlive
// the test.
class OpenLinkServer : public ServerTest {
 protected:
  void TearDown() override {
    TActions::LinkOpener = nullptr;
    ServerTest::TearDown();
  }
};

// The opener fails the test if it is ever called. The two rounds show that the first failed reply
// leaves the command helper usable: the second call still reaches the server and fails the same
// way.
TEST_F(OpenLinkServer, AnEmptyReplyFailsAndReleasesTheLock) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  TActions::LinkOpener = [](const QUrl&) { ADD_FAILURE() << "nothing may be opened"; };
  TCommandHandler commands(m_connection.get());
  TContentList contents(commands, ContentListRows());
  TActions actions(commands, contents);
  // The test server answers 0/160 with an empty result.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ErrorOf([&] { actions.OpenLinkAt(10.5f, 20); }), "Impossible to read the data URL origin.");
  }
  // With no connection the command cannot be made, and the error carries the name of the edit
  // module's command helper.
  TCommandHandler unconnected(nullptr);
  TActions offline(unconnected, contents);
  EXPECT_EQ(ErrorOf([&] { offline.OpenLinkAt(1, 2); }),
            "[TEditModule::ScriptGetModelURL]Impossible to create the command to send to the server.");
}

}  // namespace velmora
