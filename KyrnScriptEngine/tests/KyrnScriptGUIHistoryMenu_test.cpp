// The history menu walked as a user and a script walk it: opening the main list, going down a
// list, back, into a content item and closed, with the items' events in their order; the
// geometry of the bar, the history column and the callout; and what stays safe when the
// script destroys what a docked content item refers to.
#include <QMouseEvent>
#include <QPointer>

#include "GuiScriptTestFixture.h"
#include "KyrnScriptMemory.h"
#include "gui/KyrnControlNativeBytes.h"
#include "gui/KyrnScriptGUIHistoryMenu.h"
#include "memory/KyrnScriptMemoryAccounts.h"

namespace {

using kyrn::ui::Control;

constexpr const char* kMenuScript = R"(
  HistoryMenu@ menu;
  HistoryMenuItem@ plain;
  HistoryMenuListItem@ sub;
  HistoryMenuContentItem@ info;
  Container@ holder;
  bool allow = true;
  void Opened(HistoryMenuItem @Caller) { Script.Print('open ' + Caller.Text); }
  void Closed(HistoryMenuItem @Caller) { Script.Print('close ' + Caller.Text); }
  void Selected(HistoryMenuItem @Caller) { Script.Print('select ' + Caller.Text); }
  bool Query(HistoryMenu @Caller) { Script.Print('query'); return allow; }
  void Hook(HistoryMenuItem@ item, string text) {
    item.Text = text;
    @item.OnOpen = @Opened;
    @item.OnClose = @Closed;
    @item.OnSelect = @Selected;
  }
  void main() {
    @menu = HistoryMenu(MainContainer);
    Hook(menu.MainItem, 'main');
    @plain = menu.AppendItem(); Hook(plain, 'plain');
    @sub = menu.AppendListItem(); Hook(sub, 'sub');
    @info = menu.AppendContentItem(); Hook(info, 'info');
    Hook(sub.AppendItem(), 'leaf');
    @holder = Container(MainContainer);
    @info.Content.Parent = holder;
    info.Content.Align = Align::None;
    info.Content.SetPositionSize(10, 20, 200, 100);
    @menu.OnOpenQuery = @Query;
  }
  void Open() { menu.Open(); }
  void Back() { menu.Back(); }
  void Close() { menu.Close(); }
  void Refuse() { allow = false; }
  void Allow() { allow = true; }
  void HideSub() { sub.Visible = false; }
  void HidePlain() { plain.Visible = false; }
  void Taller() { menu.ItemHeight = 200; }
  void DeleteHolder() { MainContainer.DeleteChild(holder); }
  void SecondMenu() { HistoryMenu(MainContainer); }
  void DeleteMenu(HistoryMenuItem @Caller) { MainContainer.DeleteChild(menu); Script.Print('deleted'); }
  void Reopen(HistoryMenuItem @Caller) { menu.Open(); }
  void ReopenOnClose() { @menu.MainItem.OnClose = @Reopen; @menu.MainItem.OnOpen = null; }
  void DeleteOnClose() { @menu.MainItem.OnClose = @DeleteMenu; }
)";

class HistoryMenuScript : public GuiScriptTest {
 protected:
  void SetUp() override {
    GuiScriptTest::SetUp();
    ASSERT_TRUE(Run(kMenuScript)) << LogText().toStdString();
    m_menu = dynamic_cast<TKyrnHistoryMenu*>(Find(QStringLiteral("HistoryMenu")));
    ASSERT_NE(m_menu, nullptr);
    m_log.clear();
  }
  bool Call(const char* name) { return CallScript(name); }
  QStringList Events() { return std::exchange(m_log, {}); }
  // The item buttons of the open list, top to bottom.
  std::vector<TKyrnHistoryMenuButton*> ItemButtons() const {
    std::vector<TKyrnHistoryMenuButton*> buttons;
    Control* box = m_menu->CalloutContent();
    for (int i = 0; box != nullptr && i < box->controlCount(); ++i) {
      if (auto* button = dynamic_cast<TKyrnHistoryMenuButton*>(box->controlAt(i))) buttons.push_back(button);
    }
    return buttons;
  }
  void ClickItem(const QString& text) {
    for (TKyrnHistoryMenuButton* button : ItemButtons()) {
      if (button->text() == text) {
        Click(m_view->mapFromScene(button->mapToScene(QPointF(20, button->height() / 2))));
        ProcessEvents();
        return;
      }
    }
    ADD_FAILURE() << "no item button " << text.toStdString();
  }

  TKyrnHistoryMenu* m_menu = nullptr;
};

TEST_F(HistoryMenuScript, StartsClosedWithTheBarAtTheLeftEdge) {
  EXPECT_EQ(m_menu->History().size(), 1u);
  EXPECT_FALSE(m_menu->CalloutPanel()->isVisible());
  EXPECT_EQ(m_menu->OpenItem(), nullptr);
  EXPECT_EQ(m_menu->Bar()->width(), 64 + m_menu->Bar()->strokeThickness());
  EXPECT_EQ(m_menu->Bar()->height(), m_menu->height());
  EXPECT_EQ(m_menu->Bar()->opacity(), 0);
  EXPECT_EQ(m_menu->CloseButton()->opacity(), 0);
  EXPECT_EQ(m_menu->History()[0]->geometry(), QRectF(6, 6, 52, 52));
  EXPECT_EQ(m_menu->HistoryColumn()->height(), 6 + 58);
  EXPECT_EQ(m_menu->geometry(), m_main->geometry());
  // One history menu per owner: the second is refused by the name check.
  EXPECT_FALSE(Call("SecondMenu"));
}

TEST_F(HistoryMenuScript, WalksDownBackIntoContentAndClosesWithItsEvents) {
  ASSERT_TRUE(Call("Open"));
  EXPECT_EQ(Events(), QStringList({"query", "open main"}));
  ASSERT_TRUE(m_menu->CalloutPanel()->isVisible());
  EXPECT_EQ(m_menu->CalloutPanel()->height(), 32 + 38 + 38 + 6 + 6);
  std::vector<TKyrnHistoryMenuButton*> buttons = ItemButtons();
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(buttons[0]->text(), "plain");
  EXPECT_EQ(buttons[1]->text(), "sub");
  EXPECT_EQ(buttons[2]->text(), "info");
  EXPECT_LT(buttons[0]->top(), buttons[1]->top());
  EXPECT_EQ(buttons[1]->top() - buttons[0]->top(), 38);
  EXPECT_EQ(buttons[2]->top() - buttons[1]->top(), 38);

  ClickItem("sub");
  EXPECT_EQ(Events(), QStringList({"close main", "select sub", "open sub"}));
  ASSERT_EQ(m_menu->History().size(), 2u);
  EXPECT_EQ(m_menu->History()[1]->geometry(), QRectF(6, 64, 52, 52));
  EXPECT_EQ(m_menu->HistoryColumn()->height(), 6 + 2 * 58);
  EXPECT_EQ(m_menu->OpenItem()->Text(), "sub");

  // Back to the root asks the query first; refused, nothing changes, not even the history.
  ASSERT_TRUE(Call("Refuse"));
  ASSERT_TRUE(Call("Back"));
  EXPECT_EQ(Events(), QStringList({"query"}));
  EXPECT_EQ(m_menu->History().size(), 2u);
  ASSERT_TRUE(Call("Allow"));
  ASSERT_TRUE(Call("Back"));
  EXPECT_EQ(Events(), QStringList({"query", "close sub", "open main"}));
  EXPECT_EQ(m_menu->History().size(), 1u);
  ASSERT_TRUE(Call("Back"));  // at the root: nothing
  EXPECT_TRUE(Events().isEmpty());

  // A content item docks its container into the callout, sized from it.
  ClickItem("info");
  EXPECT_EQ(Events(), QStringList({"close main", "select info", "open info"}));
  auto* info = dynamic_cast<TKyrnHistoryMenuContentItem*>(m_menu->OpenItem());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Content()->parentControl(), m_menu->CalloutPanel());
  EXPECT_EQ(m_menu->CalloutPanel()->size(), QSizeF(200 + 23, 100 + 12));

  // Close: the open item's OnClose by the closing, the main item's by Close itself.
  ASSERT_TRUE(Call("Close"));
  EXPECT_EQ(Events(), QStringList({"close info", "close main"}));
  EXPECT_FALSE(m_menu->CalloutPanel()->isVisible());
  EXPECT_EQ(m_menu->History().size(), 1u);
  ASSERT_NE(info->Content()->parentControl(), nullptr);  // back in the script's container
  EXPECT_NE(info->Content()->parentControl(), m_menu->CalloutPanel());
  EXPECT_EQ(info->Content()->geometry(), QRectF(10, 20, 200, 100));

  // Choosing a plain item closes the menu.
  ASSERT_TRUE(Call("Open"));
  Events();
  ClickItem("plain");
  EXPECT_EQ(Events(), QStringList({"close main", "select plain", "close main"}));
  EXPECT_EQ(m_menu->OpenItem(), nullptr);
}

TEST_F(HistoryMenuScript, HidingAnItemRebuildsTheOpenList) {
  ASSERT_TRUE(Call("Open"));
  Events();
  ASSERT_TRUE(Call("HideSub"));
  EXPECT_EQ(Events(), QStringList({"close main", "open main"}));
  EXPECT_EQ(m_menu->CalloutPanel()->height(), 32 + 38 + 12);
  // The first child hidden: the first button shown keeps its gap of 6.
  ASSERT_TRUE(Call("HidePlain"));
  Events();
  ASSERT_EQ(ItemButtons().size(), 1u);
  EXPECT_EQ(ItemButtons()[0]->margins().top, 6);
  EXPECT_EQ(m_menu->CalloutPanel()->height(), 38 + 12);
  // A new item height reopens the list too; a callout taller than the space keeps its top
  // at the margin.
  ASSERT_TRUE(Call("Taller"));
  EXPECT_EQ(Events(), QStringList({"close main", "open main"}));
  EXPECT_EQ(m_menu->CalloutPanel()->height(), 206 + 12);
  EXPECT_EQ(m_menu->CalloutPanel()->top(), 12);
}

TEST_F(HistoryMenuScript, ContentWhoseParentOrSelfWentWhileDockedIsLeftAlone) {
  ASSERT_TRUE(Call("Open"));
  ClickItem("info");
  auto* info = dynamic_cast<TKyrnHistoryMenuContentItem*>(m_menu->OpenItem());
  ASSERT_NE(info, nullptr);
  // The container's own parent goes while the container is shown: it comes back without one.
  ASSERT_TRUE(Call("DeleteHolder"));
  ASSERT_TRUE(Call("Close"));
  ASSERT_NE(info->Content(), nullptr);
  EXPECT_EQ(info->Content()->parentControl(), nullptr);

  // The container itself goes while shown: closing and reopening do not touch it.
  ASSERT_TRUE(Call("Open"));
  ClickItem("info");
  ASSERT_TRUE(info->IsDocked());
  delete info->Content();
  EXPECT_EQ(info->Content(), nullptr);
  Events();
  ASSERT_TRUE(Call("Close"));
  EXPECT_EQ(Events(), QStringList({"close info", "close main"}));
  EXPECT_FALSE(info->IsDocked());
  ASSERT_TRUE(Call("Open"));
  ClickItem("info");
  EXPECT_FALSE(m_menu->CalloutPanel()->isVisible());
  EXPECT_EQ(m_menu->OpenItem(), info);
}

TEST_F(HistoryMenuScript, AHandlerThatReopensOnEveryCloseEndsNonetheless) {
  ASSERT_TRUE(Call("ReopenOnClose"));
  ASSERT_TRUE(Call("Open"));
  ASSERT_TRUE(Call("Close"));
  EXPECT_EQ(m_menu->History().size(), 1u);
}

// The buttons a user's click makes (the open list's, the history's) are made outside any script
// call, where nothing could refuse them: they are charged to the menu's script all the same,
// past its budget too, and its next allocation is refused then.
TEST_F(HistoryMenuScript, TheButtonsAClickMakesAreChargedWithoutRefusal) {
  TKyrnScriptMemoryAccount* account = static_cast<TKyrnScript*>(m_instance)->MemoryAccount();
  const auto clickRoot = [this] {
    TKyrnHistoryMenuButton* root = m_menu->History()[0];
    Click(m_view->mapFromScene(root->mapToScene(QPointF(root->width() / 2, root->height() / 2))));
    ProcessEvents();
  };
  // Opened and closed by clicks: charged exactly what the parts hold each time.
  const size_t closedParts = KyrnControlPartsBytes(*m_menu);
  const int64_t closed = TKyrnScriptMemory::Used(account);
  clickRoot();
  ASSERT_EQ(ItemButtons().size(), 3u);
  EXPECT_EQ(TKyrnScriptMemory::Used(account) - closed, int64_t(KyrnControlPartsBytes(*m_menu) - closedParts));
  ClickItem("sub");
  ASSERT_EQ(m_menu->History().size(), 2u);
  EXPECT_EQ(TKyrnScriptMemory::Used(account) - closed, int64_t(KyrnControlPartsBytes(*m_menu) - closedParts));
  clickRoot();
  clickRoot();
  ASSERT_EQ(m_menu->History().size(), 1u);

  // With the budget full, the click still opens the list; the script's next allocation is
  // refused.
  const size_t headroom = TKyrnScriptMemory::Headroom(account);
  TKyrnScriptMemory::ChargeHeld(account, headroom);
  clickRoot();
  EXPECT_EQ(ItemButtons().size(), 3u);
  EXPECT_EQ(TKyrnScriptMemory::Headroom(account), 0u);
  Events();
  EXPECT_FALSE(Call("SecondMenu"));
  TKyrnScriptMemory::Credit(account, headroom);
  EXPECT_TRUE(LogText().contains(kKyrnScriptOutOfMemoryText)) << LogText().toStdString();
}

TEST_F(HistoryMenuScript, AHandlerMayDeleteTheMenuWhileItCloses) {
  ASSERT_TRUE(Call("Open"));
  ASSERT_TRUE(Call("DeleteOnClose"));
  Events();
  QPointer<Control> menu(m_menu);
  // The menu is taken away at once and destroyed once its own work is done.
  ASSERT_TRUE(Call("Close"));
  EXPECT_EQ(Events(), QStringList({"deleted", "deleted"}));
  EXPECT_TRUE(menu.isNull());
  EXPECT_EQ(Find(QStringLiteral("HistoryMenu")), nullptr);
}

}  // namespace
