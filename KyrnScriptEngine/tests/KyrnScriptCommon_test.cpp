// Object, ScriptObject and List as scripts see them.
#include <QRegularExpression>
#include <random>
#include <utility>
#include <vector>

#include "KyrnScriptList.h"
#include "ScriptTestFixture.h"

namespace {

// Two handles to one list compare equal and print the same text; a handle to another list compares
// unequal and prints different text.
TEST_F(ScriptHostTest, ObjectIdentityAndText) {
  ASSERT_TRUE(Run(R"(
    void main() {
      List a; List b;
      Object@ x = a; Object@ y = a; Object@ z = b;
      Script.Print((x == y ? 'eq' : 'ne') + ' ' + (x == z ? 'eq' : 'ne'));
      Script.Print(x.toString()); Script.Print(y.toString()); Script.Print(z.toString());
    })")) << LogText().toStdString();
  const QStringList p = Printed();
  ASSERT_EQ(p.size(), 4);
  EXPECT_EQ(p[0], "eq ne");
  // The text of an object is "0x" followed by exactly sixteen upper-case hex digits.
  EXPECT_TRUE(QRegularExpression("^0x[0-9A-F]{16}$").match(p[1]).hasMatch()) << p[1].toStdString();
  EXPECT_EQ(p[1], p[2]);
  EXPECT_NE(p[1], p[3]);
}

// A ScriptObject made from a script class instance is SameAs only that instance, hands the
// instance back through GetInterface, and can be stored in a List like any object.
TEST_F(ScriptHostTest, ScriptObjectWrapsAScriptClass) {
  ASSERT_TRUE(Run(R"(
    class Thing : Interface { int n = 4; }
    void main() {
      Thing x; Thing other;
      ScriptObject@ s = ScriptObject(x);
      Thing@ back = cast<Thing>(s.GetInterface());
      List l; l.Add(s);
      Script.Print((s.SameAs(x) ? 'same' : 'diff') + ' ' + (s.SameAs(other) ? 'same' : 'diff') + ' ' +
                   IntToStr(back.n) + ' ' + IntToStr(l.IndexOf(s)));
    })")) << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"same diff 4 0"}));
}

TEST_F(ScriptHostTest, ListMembers) {
  // The script ends by deleting at Count on an empty list, which raises an exception; Run
  // therefore reports failure, and 'not reached' must never be printed.
  EXPECT_FALSE(Run(R"(
    void main() {
      List l; List a; List b;
      string s = IntToStr(l.Count) + (l.Object(0) is null ? ' null' : ' x') + (l.Object(-1) is null ? ' null' : ' x');
      l.Add(a); l.Add(a); l.Add(b);
      s += ' ' + IntToStr(l.Count);
      l.Remove(a);
      s += ' ' + IntToStr(l.Count) + ' ' + IntToStr(l.IndexOf(a)) + ' ' + IntToStr(l.IndexOf(b));
      List never;
      s += ' ' + IntToStr(l.IndexOf(never)) + (l.Contains(never) ? ' yes' : ' no');
      l.SetItem(l.Count, never);
      s += ' ' + IntToStr(l.Count) + (l.Contains(never) ? ' yes' : ' no');
      l.SetItem(0, never);
      s += ' ' + IntToStr(l.IndexOf(never));
      l.Delete(0);
      s += ' ' + IntToStr(l.Count);
      l.Clear();
      s += ' ' + IntToStr(l.Count) + ' ' + IntToStr(a.Count);
      Script.Print(s);
      l.Delete(l.Count);
      Script.Print('not reached');
    })"));
  // Traced: empty list, count 0 and null for indexes 0 and -1; three adds give 3; Remove(a) takes
  // out only the first a, leaving [a, b] (2, 0, 1); SetItem at Count does not append (still 2,
  // no); SetItem(0) replaces a; Delete(0) leaves 1; Clear gives 0 without touching a, whose own
  // Count stays 0.
  EXPECT_EQ(Printed().value(0), "0 null null 3 2 0 1 -1 no 2 no 0 1 0 0");
  EXPECT_FALSE(LogHas("not reached"));
  EXPECT_TRUE(LogText().contains("\"Caught an exception from the application\" exception has occured in main"));
}

TEST(KyrnListNative, ChangedCallsTheHandlerWithTheListAndNeverOwnsItems) {
  TKyrnList list;
  // Changed with no OnChanged handler must be a no-op, not a call through an empty function.
  list.Changed();  // no handler: nothing
  TKyrnList* sender = nullptr;
  list.OnChanged = [&](TKyrnList* s) { sender = s; };
  list.Changed();
  EXPECT_EQ(sender, &list);
  {
    // holder adds the list, clears it and adds it again, then is destroyed; the list must still be
    // live afterwards, so neither Clear nor the holder's destruction frees its items.
    TKyrnList holder;
    holder.ScriptAdd(&list);
    holder.ScriptClear();
    holder.ScriptAdd(&list);
  }
  EXPECT_TRUE(TKyrnLiveObjects::IsLive(&list));
  // Deleting index 0 of an empty list throws std::out_of_range natively, the same error that a
  // script sees as an exception.
  EXPECT_THROW(list.ScriptDelete(0), std::out_of_range);
}

// An indexed list keeps holes, squeezes them out together and counts its slots with a tree: a
// long random run of every change, with objects entered more than once and null entries (a
// script may add null), against a plain list.
TEST(KyrnListNative, AnIndexedListReadsAndChangesAsAPlainOne) {
  std::vector<TKyrnList> objects(12);
  TKyrnList indexed;
  indexed.IndexEntries();
  TKyrnList plain;
  std::mt19937 random(2026);
  auto pick = [&]() -> TKyrnList* {
    // A value of 12 out of 0..12 picks null, so about one pick in thirteen adds, removes or sets a
    // null entry.
    const size_t which = random() % (objects.size() + 1);
    return which < objects.size() ? &objects[which] : nullptr;
  };
  for (int step = 0; step < 20000; ++step) {
    SCOPED_TRACE(step);
    const int count = plain.ScriptGetCount();
    // With an empty list, at is 0; Delete and the native removeAt skip that case, while SetItem(0)
    // and GetItem(0) still run against both lists.
    const int at = count > 0 ? int(random() % unsigned(count)) : 0;
    TKyrnList* object = pick();
    // Phases of growth and of shrinking, so that holes pile up and get squeezed out.
    unsigned change = random() % 16;
    // In every odd block of 1000 steps, changes 2..5 become 6..9 (e.g. change 3 at step 1500
    // becomes 7, a Remove), so adds drop from 6 of 16 to 2 of 16 and removes or deletes rise from
    // 4 to 8.
    if ((step / 1000) % 2 == 1 && change >= 2 && change < 6) change += 4;
    switch (change) {
      case 0: case 1: case 2: case 3: case 4: case 5:
        indexed.ScriptAdd(object);
        plain.ScriptAdd(object);
        break;
      case 6: case 7:
        indexed.ScriptRemove(object);
        plain.ScriptRemove(object);
        break;
      case 8: case 9:
        if (count == 0) break;
        indexed.ScriptDelete(at);
        plain.ScriptDelete(at);
        break;
      case 10:
        indexed.ScriptSetItem(at, object);
        plain.ScriptSetItem(at, object);
        break;
      case 11:
        if (random() % 50 == 0) {
          indexed.ScriptClear();
          plain.ScriptClear();
        }
        break;
      case 12:  // now and then, a native change through the items
        if (count == 0 || random() % 20 != 0) break;
        // Changing Items() directly bypasses the Script methods, so the indexed list must notice a
        // change made behind its back.
        indexed.Items().removeAt(at);
        plain.Items().removeAt(at);
        break;
      // Changes 13..15 only read, so the lookups of the indexed list are compared while its holes
      // and tree are in their current state.
      default:
        ASSERT_EQ(indexed.ScriptIndexOf(object), plain.ScriptIndexOf(object));
        ASSERT_EQ(indexed.ScriptGetItem(at), plain.ScriptGetItem(at));
        break;
    }
    ASSERT_EQ(indexed.ScriptGetCount(), plain.ScriptGetCount());
    // Both lists must report the same Reshapes count after every step, as well as the same count
    // of items.
    ASSERT_EQ(indexed.Reshapes(), plain.Reshapes());
    // A full walk of every index runs only every 97th step, keeping the 20000-step run short.
    if (step % 97 != 0) continue;
    for (int index = 0; index < plain.ScriptGetCount(); ++index) {
      ASSERT_EQ(indexed.ScriptGetItem(index), plain.ScriptGetItem(index)) << index;
    }
  }
  // The final item lists are compared through the const overload of Items().
  EXPECT_EQ(std::as_const(indexed).Items(), plain.Items());
  EXPECT_THROW(indexed.ScriptDelete(indexed.ScriptGetCount()), std::out_of_range);
  EXPECT_EQ(indexed.ScriptGetItem(-1), nullptr);
}

}  // namespace
