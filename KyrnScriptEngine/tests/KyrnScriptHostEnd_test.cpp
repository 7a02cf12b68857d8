// The end of a host: the destructors of the script's objects run while the host still stands,
// under the time limit of script calls and the rules of a closed host, so that nothing they do
// outlives the host or runs on its engine once that is gone; and the one call a closed host
// lets through (the script's last word).
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "GuiScriptTestFixture.h"
#include "KyrnBitmap.h"
#include "KyrnEngineTestHooks.h"
#include "KyrnEvents.h"
#include "KyrnScriptMemory.h"
#include "core/KyrnScriptTimeLimit.h"
#include "CasePrinting.h"
#include "HangWatch.h"
#include "ProcessorTime.h"

using namespace std::chrono_literals;

namespace {

// The calls run under the test program's limit, far above what a busy machine makes of them:
// what loops here is ended by the host's end and its closing budget, not by a short call limit
// that an ordinary call could also reach on such a machine. A test that changes the limit gets
// the program's back at its end.
class ScriptHostEnd : public GuiScriptTest {
 protected:
  void SetUp() override {
    GuiScriptTest::SetUp();
    m_limit = KyrnScriptCallLimit();
  }
  void TearDown() override {
    KyrnSetScriptCallLimit(m_limit);
    GuiScriptTest::TearDown();
  }

  // Destroys the host as the client does at the end of a session (the main container stays,
  // the client frees it afterwards).
  void EndHost() {
    TKyrnScriptInstance::Destroy(m_instance);
    m_instance = nullptr;
    ProcessEvents();
  }

  // The script windows alive that the test made.
  int WindowsLeft() const {
    int count = 0;
    for (const void* address : TKyrnLiveObjects::Snapshot()) {
      if (m_before.count(address) != 0 || !TKyrnLiveObjects::IsLive(address)) continue;
      if (dynamic_cast<TKyrnWindow*>(static_cast<TKyrnObject*>(const_cast<void*>(address)))) ++count;
    }
    return count;
  }

  // Lets the event loop run what is due now (zero-delay timers, posted calls).
  static void RunDueEvents() {
    for (int round = 0; round < 10; ++round) ProcessEvents();
  }

  std::chrono::milliseconds m_limit{};
};

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct DestructorCase {
  const char* name;
  const char* destructor;  // the body of ~Evil()
  const char* logged;      // what the host logs of it while it ends
};

class ScriptObjectsAtTheEnd : public ScriptHostEnd, public ::testing::WithParamInterface<DestructorCase> {};

// A global object whose destructor does what a closed host refuses or what never ends. The
// host ends all the same, and afterwards nothing of the script is left to run: no timer fires
// into it, no window stays open, no control calls it back.
TEST_P(ScriptObjectsAtTheEnd, EndWhileTheHostStandsAndLeaveNothingBehind) {
  ASSERT_TRUE(Run(std::string(R"(
    void Later(Object@ Caller) { Script.Print('later'); }
    void Clicked(Object@ Caller) { Script.Print('clicked'); }
    CloseAction Closing(Control@ Caller) { Script.Print('closing'); return CloseAction::Normal; }
    class Evil {
      ~Evil() { Script.Print('ending'); )") + GetParam().destructor + R"( }
    }
    Evil@ Global = Evil();
    void main() {}
  )")) << LogText().toStdString();

  EndHost();
  EXPECT_TRUE(m_log.contains("ending")) << LogText().toStdString();
  EXPECT_TRUE(LogText().contains(GetParam().logged)) << LogText().toStdString();
  // Whatever the destructor made: the user closes it, clicks it, waits for it.
  EXPECT_EQ(WindowsLeft(), 0);
  if (Find("late") != nullptr) Click({10, 10});
  const int lines = m_log.size();
  RunDueEvents();
  EXPECT_EQ(m_log.size(), lines) << LogText().toStdString();
  EXPECT_FALSE(m_log.contains("later") || m_log.contains("clicked") || m_log.contains("closing"));
}

INSTANTIATE_TEST_SUITE_P(
    Destructors, ScriptObjectsAtTheEnd,
    ::testing::Values(
        DestructorCase{"Loops", "while (true) {}", kKyrnScriptTimeoutText},
        DestructorCase{"SetsADelayedEvent", "Script.SetDelayedEvent(0, @Later);",
                       "SetDelayedEvent: the script is ending; the event is not set."},
        DestructorCase{"MakesAWindow",
                       "Window@ w = MainContainer.CreateChildWindow(); @w.OnClose = @Closing; w.Show();",
                       "The script is ending: no window opens any more."},
        DestructorCase{"GivesAButtonAHandler",
                       "Button@ b = Button(MainContainer); b.Name = 'late'; b.SetPositionSize(0, 0, 60, 30);"
                       " @b.OnClick = @Clicked; Script.Print('handler given');",
                       "handler given"}),
    kyrn_testing::CaseName());

// The package's objects a script made for itself and sees through handles the engine does not
// count live as long as the host does, then go with it: none of them is left once the host has
// ended, those that native code destroyed before are not destroyed twice, and the script
// object a ScriptObject holds ends while the host still stands.
TEST_F(ScriptHostEnd, TheObjectsTheHostKeptForItsScriptGoWithIt) {
  ASSERT_TRUE(Run(R"(
    class Thing : Interface { ~Thing() { Script.Print('thing ends'); } }
    List kept;
    Object@ picture;
    void main() {
      // Seen as Objects, which the engine does not count: the host keeps them.
      for (int i = 0; i < 100; ++i) {
        Object@ seen = DateTime(); @seen = URI(); @seen = List();
      }
      DateTime@ now = DateTime();
      kept.Add(now.ToLocalTime());
      kept.Add(now.ToUniversalTime());
      GraphicComposer drawing;
      drawing.CreatePolyline();
      kept.Add(drawing);
      Thing thing;
      kept.Add(ScriptObject(thing));
      @picture = Bitmap(4, 4);
      kept.Add(Bitmap(2, 2));
    }
    void Later() { Script.Print('kept ' + kept.Count + ' ' + cast<Bitmap>(picture).Width); }
  )")) << LogText().toStdString();
  ASSERT_TRUE(CallScript("Later")) << LogText().toStdString();
  EXPECT_TRUE(m_log.contains("kept 5 4")) << LogText().toStdString();

  // What the script made, but for the controls, which belong to the main container.
  const auto made = [this] {
    std::vector<TKyrnObject*> objects;
    for (const void* address : TKyrnLiveObjects::Snapshot()) {
      if (m_before.count(address) != 0 || !TKyrnLiveObjects::IsLive(address)) continue;
      auto* object = static_cast<TKyrnObject*>(const_cast<void*>(address));
      if (dynamic_cast<TKyrnControl*>(object) == nullptr && object != static_cast<TKyrnScript*>(m_instance)) {
        objects.push_back(object);
      }
    }
    return objects;
  };
  std::vector<TKyrnObject*> before = made();
  EXPECT_GE(before.size(), 300u);
  // Native code may destroy one of them first.
  for (TKyrnObject* object : before) {
    if (auto* bitmap = dynamic_cast<TKyrnBitmap*>(object); bitmap != nullptr && bitmap->Width() == 2) {
      delete bitmap;
      break;
    }
  }
  EXPECT_FALSE(m_log.contains("thing ends"));
  EndHost();
  EXPECT_EQ(made().size(), 0u);
  EXPECT_TRUE(m_log.contains("thing ends")) << LogText().toStdString();
}

// A function object that outlives the host (held by the client past the session's end) calls
// nothing: its engine is gone.
TEST_F(ScriptHostEnd, AFunctionWhoseEngineIsGoneIsNotCalled) {
  ASSERT_TRUE(Run("void Note() { Script.Print('note'); } void main() {}")) << LogText().toStdString();
  asIScriptModule* module = static_cast<TKyrnScript*>(m_instance)->Engine()->GetModule("MyModule");
  ASSERT_NE(module, nullptr);
  TKyrnScriptFunction kept;
  kept.SetFunction(module->GetFunctionByName("Note"));
  EndHost();
  kept.BeginCall();
  EXPECT_FALSE(kept.Execute());
  EXPECT_FALSE(m_log.contains("note"));
}

// A closed host lets exactly one call through while RunFinalCall runs, and that call opens
// no wait, timer, window or handler, nor raises another call.
TEST_F(ScriptHostEnd, TheFinalCallIsTheOnlyOneAndFollowsTheRulesOfAClosedHost) {
  ASSERT_TRUE(Run(R"(
    void Later(Object@ Caller) { Script.Print('later'); }
    void Other() { Script.Print('other'); }
    void Last() {
      Script.Print('last');
      Script.SetDelayedEvent(0, @Later);
      Popup(MainContainer).PopupModal();
      Script.Print('no wait');
    }
    void main() {}
  )")) << LogText().toStdString();
  // The functions are held before the host closes, as the client holds its event handlers.
  asIScriptModule* module = static_cast<TKyrnScript*>(m_instance)->Engine()->GetModule("MyModule");
  ASSERT_NE(module, nullptr);
  TKyrnScriptFunction last, other;
  last.SetFunction(module->GetFunctionByName("Last"));
  other.SetFunction(module->GetFunctionByName("Other"));
  const auto call = [](TKyrnScriptFunction& function) {
    function.BeginCall();
    return function.Execute();
  };
  m_instance->Close();
  EXPECT_FALSE(call(other));
  bool first = false, second = true;
  m_instance->RunFinalCall([&] {
    first = call(last);
    second = call(other);
  });
  EXPECT_TRUE(first) << LogText().toStdString();
  EXPECT_FALSE(second);
  // The pass ends with RunFinalCall, used or not.
  m_instance->RunFinalCall([] {});
  EXPECT_FALSE(call(other));
  RunDueEvents();
  EXPECT_EQ(Printed(), (QStringList{"last", "SetDelayedEvent: the script is ending; the event is not set.", "no wait"}));
}

// Once the host is closing, its final call and the destructors of all its objects (a base
// class's destructor run after its derived one's was aborted among them) share one short
// budget: a script that loops in every one of them holds up the end of the session for about
// that budget in all, not for a call limit each. The final call spends it all: no destructor
// starts then, and one line on the log stands for them all.
TEST_F(ScriptHostEnd, ALoopingFinalCallAndLoopingDestructorsShareOneShortBudget) {
  // A call limit far above the closing budget, so that the budget alone can end the final call
  // in time: that no destructor prints shows that they found the budget spent.
  const TKyrnScriptCallLimitScope callLimit(120s);
  ASSERT_TRUE(Run(R"(
    class Base { ~Base() { Script.Print('base'); while (true) {} } }
    class Evil : Base { ~Evil() { Script.Print('evil'); while (true) {} } }
    Evil@ First = Evil();
    Evil@ Second = Evil();
    Evil@ Third = Evil();
    void Last() { Script.Print('last'); while (true) {} }
    void main() {}
  )")) << LogText().toStdString();
  asIScriptModule* module = static_cast<TKyrnScript*>(m_instance)->Engine()->GetModule("MyModule");
  ASSERT_NE(module, nullptr);
  TKyrnScriptFunction last;
  last.SetFunction(module->GetFunctionByName("Last"));
  const auto start = ThreadProcessorTime();
  m_instance->RunFinalCall([&] {
    last.BeginCall();
    last.Execute();
  });
  last.SetFunction(nullptr);
  EndHost();
  const auto took = ThreadProcessorTime() - start;
  // A bound of order, in the processor time of this thread (which runs every one of the
  // calls), so that no load stretches it: the budget is 2 s, the bound 60 s; ended by the call
  // limit instead, the final call alone would take twice the bound.
  EXPECT_LT(took, KyrnScriptCallLimit() / 2);
  EXPECT_EQ(m_log.count("last"), 1);
  EXPECT_EQ(m_log.count("A \"The script call ran too long and was aborted\" exception has occured in ~Evil (script, line 3)."), 0)
      << LogText().toStdString();
  EXPECT_EQ(m_log.count(kKyrnScriptCallsNotStartedText), 1) << LogText().toStdString();
  EXPECT_EQ(m_log.count("evil"), 0) << LogText().toStdString();
  EXPECT_EQ(m_log.count("base"), 0) << LogText().toStdString();
}

// A host closed for an end that must be over soon (the program's close) gets a share of its own
// from then on, whatever its budget still has, and nothing from a time on: with the share spent,
// the final call and every destructor end at their first statement; with the time already
// come, the destructors do, while the final call, the script's last word, still has its share.
// A share and a time still to come leave the budget as it is, and a larger share or a later end
// given afterwards move neither.
struct CloseByCase {
  const char* name;
  std::chrono::nanoseconds share;
  std::chrono::steady_clock::duration endIn;
  int printed;  // by the final call and the two destructors
};

class CloseByAShareAndATime : public ScriptHostEnd, public ::testing::WithParamInterface<CloseByCase> {};

TEST_P(CloseByAShareAndATime, LeavesTheScriptAtMostThatShareUntilThatTime) {
  KyrnSetScriptCallLimit(10s);
  ASSERT_TRUE(Run(R"(
    class Held { ~Held() { Script.Print('destructor'); } }
    Held@ First = Held();
    Held@ Second = Held();
    void Last() { Script.Print('last'); }
    void main() {}
  )")) << LogText().toStdString();
  asIScriptModule* module = static_cast<TKyrnScript*>(m_instance)->Engine()->GetModule("MyModule");
  ASSERT_NE(module, nullptr);
  TKyrnScriptFunction last;
  last.SetFunction(module->GetFunctionByName("Last"));
  m_instance->CloseBy(GetParam().share, std::chrono::steady_clock::now() + GetParam().endIn);
  m_instance->CloseBy(2h, std::chrono::steady_clock::now() + 2h);
  m_instance->RunFinalCall([&] {
    last.BeginCall();
    last.Execute();
  });
  last.SetFunction(nullptr);
  EndHost();
  EXPECT_EQ(m_log.count("last") + m_log.count("destructor"), GetParam().printed) << LogText().toStdString();
}

const CloseByCase kClosesBy[] = {
    {"ShareSpent", 0s, 1h, 0},
    {"TimeHasCome", 1h, 0s, 1},
    {"BothFarOff", 1h, 1h, 3},
};
INSTANTIATE_TEST_SUITE_P(Ends, CloseByAShareAndATime, ::testing::ValuesIn(kClosesBy),
                         kyrn_testing::CaseName());

// The close's share is the script's processor time, not time on the wall clock: a thread that a
// loaded machine keeps off the processor between the close and the final call, or lets run
// only part of the time during it, takes nothing of it. The final call runs its first
// statement and then loops through the whole share, however far the wall clock runs ahead.
struct LoadedCloseCase {
  const char* name;
  bool offTheProcessorBefore;  // the thread sleeps three shares long between close and call
  bool sharingItsCore;         // a busy thread shares the thread's core during the call
};

class ACloseOnALoadedMachine : public ScriptHostEnd, public ::testing::WithParamInterface<LoadedCloseCase> {};

TEST_P(ACloseOnALoadedMachine, LeavesTheFinalCallItsWholeShare) {
  constexpr std::chrono::milliseconds kShare{300};
  // Ended at its limit instead, the final call would hold the test for ten minutes.
  KyrnSetScriptCallLimit(std::chrono::minutes(10));
  const HangWatch hangWatch(std::string("the final call of a close: ") + GetParam().name, std::chrono::seconds(120));
  ASSERT_TRUE(Run(R"(
    void Last() { Script.Print('first'); while (true) {} }
    void main() {}
  )")) << LogText().toStdString();
  asIScriptModule* module = static_cast<TKyrnScript*>(m_instance)->Engine()->GetModule("MyModule");
  ASSERT_NE(module, nullptr);
  TKyrnScriptFunction last;
  last.SetFunction(module->GetFunctionByName("Last"));
  m_instance->CloseBy(kShare, std::chrono::steady_clock::now() + 1h);
  if (GetParam().offTheProcessorBefore) std::this_thread::sleep_for(3 * kShare);
  std::chrono::nanoseconds took{};
  {
    std::optional<CoreSharer> sharer;
    if (GetParam().sharingItsCore) {
      sharer.emplace();
      ASSERT_TRUE(sharer->Pinned());
    }
    const std::chrono::nanoseconds start = ThreadProcessorTime();
    m_instance->RunFinalCall([&] {
      last.BeginCall();
      last.Execute();
    });
    took = ThreadProcessorTime() - start;
  }
  last.SetFunction(nullptr);
  EXPECT_EQ(Printed(), (QStringList{"first", QString("A \"") + kKyrnScriptTimeoutText +
                                                 "\" exception has occured in Last (script, line 2)."}));
  // The loop ended by the share alone, once the call had used all of it.
  EXPECT_GE(took, std::chrono::nanoseconds(kShare));
  EXPECT_LT(took, std::chrono::minutes(1));
}

const LoadedCloseCase kLoadedCloses[] = {
    {"KeptOffTheProcessorBeforeTheCall", true, false},
    {"SharingItsCoreDuringTheCall", false, true},
};
INSTANTIATE_TEST_SUITE_P(Loads, ACloseOnALoadedMachine, ::testing::ValuesIn(kLoadedCloses),
                         kyrn_testing::CaseName());

// Once a script's time is spent (its call past the limit, or the close's share used up before
// the host ends), the calls its objects still make (their destructors here) are not started:
// none of them is set up and logged on its own (which took a client minutes with a million
// objects), one line stands for the lot, and no destructor runs a statement.
struct SpentTimeCase {
  const char* name;
  const char* script;  // makes Item objects; prints 'made' once it has them
  bool mainEnds;       // main returns (the objects are globals) rather than loops at its limit
};

class CallsOnceTheTimeIsSpent : public ScriptHostEnd, public ::testing::WithParamInterface<SpentTimeCase> {};

TEST_P(CallsOnceTheTimeIsSpent, AreNotStartedAndLoggedOnceForAll) {
  // A limit that the making of the objects stays far below on any machine.
  const TKyrnScriptCallLimitScope callLimit(3s);
  EXPECT_EQ(Run(GetParam().script), GetParam().mainEnds) << LogText().toStdString();
  ASSERT_TRUE(m_log.contains("made")) << LogText().toStdString();
  if (GetParam().mainEnds) m_instance->CloseBy(0s, std::chrono::steady_clock::now() + 1h);
  EndHost();
  EXPECT_EQ(LogText().count("exception has occured in ~Item"), 0) << LogText().toStdString();
  EXPECT_EQ(m_log.count(kKyrnScriptCallsNotStartedText), 1) << LogText().toStdString();
  EXPECT_EQ(m_log.count("destructor"), 0) << LogText().toStdString();
}

// The locals of a call go as the call ends; the objects of a class with a handle, which the
// collector keeps, go with the collector.
const SpentTimeCase kSpentTimes[] = {
    {"LocalsOfAMainPastItsLimit",
     "class Item { ~Item() { Script.Print('destructor'); } }\n"
     "void Deep(int n) { Item item; if (n > 0) Deep(n - 1); else { Script.Print('made'); while (true) {} } }\n"
     "void main() { Deep(99); }",
     false},
    {"GlobalsOfAHostWithNoShareLeft",
     "class Item { Item@ next; ~Item() { Script.Print('destructor'); } }\n"
     "array<Item@> g_items;\n"
     "void main() { for (int i = 0; i < 1000; ++i) g_items.insertLast(Item()); Script.Print('made'); }",
     true},
};
INSTANTIATE_TEST_SUITE_P(Spent, CallsOnceTheTimeIsSpent, ::testing::ValuesIn(kSpentTimes),
                         kyrn_testing::CaseName());

}  // namespace

namespace {

// Hosts at the full memory budget, with the call limit of the client.
class ScriptHostEndAtFullBudget : public ScriptHostEnd {
 protected:
  void SetUp() override {
    ScriptHostEnd::SetUp();
    KyrnSetScriptCallLimit(m_limit);
  }
};

struct ChainCase {
  const char* name;
  const char* script;  // links Node objects until the budget refuses the next
};

// Chains of linked objects, each as long as the memory budget allows: the engine's collector
// frees such a chain one link per pass over all of its objects.
const ChainCase kChains[] = {
    {"NewestFirst", "class Node { Node@ next; } Node@ head;\n"
                    "void main() { for (;;) { Node n; @n.next = head; @head = n; } }"},
    {"OldestFirst", "class Node { Node@ next; } Node@ head; Node@ tail;\n"
                    "void main() { @head = @tail = Node(); for (;;) { Node n; @tail.next = n; @tail = n; } }"},
    {"FromAGlobalObject", "class Node { Node@ next; } Node root;\n"
                          "void main() { for (;;) { Node n; @n.next = root.next; @root.next = n; } }"},
    {"ThroughArrays", "class Node { array<Node@> next; } Node@ head;\n"
                      "void main() { for (;;) { Node n; n.next.insertLast(head); @head = n; } }"},
};

class LongestChains : public ScriptHostEndAtFullBudget, public ::testing::WithParamInterface<ChainCase> {};

// The host ends within its closing budget and a margin however long the chain (freeing the
// chain link by link would take hours), and frees it.
TEST_P(LongestChains, EndWithinTheClosingBudget) {
  // The budget ends the chain; on a busy machine the call's time limit may come first.
  EXPECT_FALSE(Run(GetParam().script));
  ASSERT_TRUE(LogText().contains(kKyrnScriptOutOfMemoryText) || LogText().contains(kKyrnScriptTimeoutText))
      << LogText().toStdString();
  const auto start = ThreadProcessorTime();
  EndHost();
  const auto took = ThreadProcessorTime() - start;
  // A bound of order, in the processor time of this thread (which does all of the ending), so
  // that a busy machine does not stretch it: the budget is 2 s and one pass over some three
  // million objects takes 1-2 s in the sanitizer build, while freeing the chain link by link
  // would take hours.
  EXPECT_LT(took, kKyrnScriptClosingBudget + 60s)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(All, LongestChains, ::testing::ValuesIn(kChains),
                         kyrn_testing::CaseName());

}  // namespace
