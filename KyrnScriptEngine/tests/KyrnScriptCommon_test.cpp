// Object, ScriptObject and List as scripts see them.
#include <QRegularExpression>

#include "KyrnScriptList.h"
#include "ScriptTestFixture.h"

namespace {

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
  EXPECT_TRUE(QRegularExpression("^0x[0-9A-F]{16}$").match(p[1]).hasMatch()) << p[1].toStdString();
  EXPECT_EQ(p[1], p[2]);
  EXPECT_NE(p[1], p[3]);
}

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
  EXPECT_EQ(Printed().value(0), "0 null null 3 2 0 1 -1 no 2 no 0 1 0 0");
  EXPECT_FALSE(LogHas("not reached"));
  EXPECT_TRUE(LogText().contains("\"Caught an exception from the application\" exception has occured in main"));
}

TEST(KyrnListNative, ChangedCallsTheHandlerWithTheListAndNeverOwnsItems) {
  TKyrnList list;
  list.Changed();  // no handler: nothing
  TKyrnList* sender = nullptr;
  list.OnChanged = [&](TKyrnList* s) { sender = s; };
  list.Changed();
  EXPECT_EQ(sender, &list);
  {
    TKyrnList holder;
    holder.ScriptAdd(&list);
    holder.ScriptClear();
    holder.ScriptAdd(&list);
  }
  EXPECT_TRUE(TKyrnLiveObjects::IsLive(&list));
  EXPECT_THROW(list.ScriptDelete(0), std::out_of_range);
}

}  // namespace
