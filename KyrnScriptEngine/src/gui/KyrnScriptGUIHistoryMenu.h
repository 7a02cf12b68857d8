#pragma once
// The history menu and its items.
//
// The menu lies over the whole of its parent and shows, at the parent's left edge, a narrow bar
// with a column of square history buttons: the path from the main item (a list) to the item
// open now. The open item is shown in a callout beside its button: a list item as a column of
// item buttons, a content item as a container the script filled. Clicking an earlier history
// button goes back to that level; the close button at the bottom closes everything.
//
// Items form a tree the script builds: plain items (leaves the user chooses), list items
// (holding further items) and content items (carrying a container). The menu owns its main
// item, every list item its children; items live until the menu goes.

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <memory>
#include <vector>

#include <kyrn_toolkit/TextCap.h>
#include <kyrn_toolkit/controls/Callout.h>
#include <kyrn_toolkit/controls/Rectangle.h>
#include <kyrn_toolkit/controls/ScrollBox.h>

#include "KyrnBitmap.h"
#include "KyrnControlEvents.h"
#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptGUI.h"
#include "KyrnScriptGUIControls.h"

class TKyrnScriptInstance;
class TKyrnHistoryMenu;

class TKyrnHistoryMenuItem : public TKyrnObject {
 public:
  static constexpr const char* kEventOwnerName = "HistoryMenuItem";

  explicit TKyrnHistoryMenuItem(TKyrnHistoryMenu* menu) : m_menu(menu) {}
  ~TKyrnHistoryMenuItem() override;
  TKyrnHistoryMenuItem(const TKyrnHistoryMenuItem&) = delete;
  TKyrnHistoryMenuItem& operator=(const TKyrnHistoryMenuItem&) = delete;

  TKyrnHistoryMenu* Menu() const { return m_menu; }
  TKyrnBitmap& Bitmap() { return *m_bitmap; }
  const QString& Text() const { return m_text; }
  void SetText(const QString& text) { m_text = kyrn::ui::cappedText(text); }
  bool IsVisible() const { return m_visible; }
  bool IsEnabled() const { return m_enabled; }
  bool Maximize() const { return m_maximize; }
  TKyrnEventHandler& OnSelect() { return m_onSelect; }
  TKyrnEventHandler& OnOpen() { return m_onOpen; }
  TKyrnEventHandler& OnClose() { return m_onClose; }
  TKyrnEventHandler* EventHandlerByName(const QString& name);

  // Registers HistoryMenuItem, HistoryMenuContentItem and HistoryMenuListItem.
  static void RegisterTypes(TKyrnScriptBuildHelper& helper);

  // Natives of the item member set.
  static TKyrnBitmap* ScriptGetBitmap(TKyrnHistoryMenuItem* self);
  static void ScriptSetBitmap(TKyrnBitmap* const& bitmap, TKyrnHistoryMenuItem* self);
  static bool ScriptGetEnabled(TKyrnHistoryMenuItem* self);
  static void ScriptSetEnabled(bool on, TKyrnHistoryMenuItem* self);
  static bool ScriptGetVisible(TKyrnHistoryMenuItem* self);
  static void ScriptSetVisible(bool on, TKyrnHistoryMenuItem* self);
  static TKyrnObject* ScriptGetObject(TKyrnHistoryMenuItem* self);
  static void ScriptSetObject(TKyrnObject* object, TKyrnHistoryMenuItem* self);
  static TKyrnHistoryMenu* ScriptGetMenu(TKyrnHistoryMenuItem* self);
  static bool ScriptGetMaximize(TKyrnHistoryMenuItem* self);
  static void ScriptSetMaximize(bool on, TKyrnHistoryMenuItem* self);
  static std::string ScriptGetText(TKyrnHistoryMenuItem* self);
  static void ScriptSetText(const std::string& text, TKyrnHistoryMenuItem* self);

 private:
  TKyrnEventHandler m_onSelect;
  TKyrnEventHandler m_onOpen;
  TKyrnEventHandler m_onClose;
  std::unique_ptr<TKyrnBitmap> m_bitmap = std::make_unique<TKyrnBitmap>();
  bool m_maximize = false;
  TKyrnHistoryMenu* m_menu;
  QString m_text;
  bool m_visible = true;
  bool m_enabled = true;
  TKyrnObject* m_object = nullptr;  // not owned; read back only while it lives
};

class TKyrnHistoryMenuContentItem : public TKyrnHistoryMenuItem {
 public:
  explicit TKyrnHistoryMenuContentItem(TKyrnHistoryMenu* menu);
  ~TKyrnHistoryMenuContentItem() override;

  // The container; null once the script destroyed it.
  TKyrnContainer* Content() const;
  bool IsDocked() const { return m_docked; }
  QSize SavedSize() const { return {m_savedWidth, m_savedHeight}; }
  // Saves where the container is and fills `host` with it; false when the container is gone.
  bool Dock(kyrn::ui::Control& host);
  // Gives the container back its place from before docking (a parent destroyed meanwhile
  // leaves it without one).
  void Undock();

  static TKyrnContainer* ScriptGetContent(TKyrnHistoryMenuContentItem* self);

 private:
  TKyrnContainer* m_content;  // checked in the live-object registry before every use
  int m_savedX = 0;
  int m_savedY = 0;
  int m_savedWidth = 0;
  int m_savedHeight = 0;
  QPointer<kyrn::ui::Control> m_savedParent;
  kyrn::ui::Align m_savedAlign = kyrn::ui::Align::None;
  bool m_docked = false;
};

class TKyrnHistoryMenuListItem : public TKyrnHistoryMenuItem {
 public:
  using TKyrnHistoryMenuItem::TKyrnHistoryMenuItem;
  ~TKyrnHistoryMenuListItem() override;

  const std::vector<std::unique_ptr<TKyrnHistoryMenuItem>>& Children() const { return m_children; }
  // A new item of this list's menu, appended to the children; the script that appends it holds
  // it (TKyrnObject::ScriptCharge, the item naming itself): the item and its bitmap, and about
  // as much again of what they make beside them.
  template <class Item>
  Item* Append() {
    auto item = std::make_unique<Item>(Menu());
    item->ScriptCharge(item.get()).Resize(2 * (sizeof(Item) + sizeof(TKyrnBitmap)) + kKyrnObjectUpkeepBytes / 2);
    m_children.push_back(std::move(item));
    return static_cast<Item*>(m_children.back().get());
  }

  static TKyrnHistoryMenuItem* ScriptAppendItem(TKyrnHistoryMenuListItem* self);
  static TKyrnHistoryMenuListItem* ScriptAppendListItem(TKyrnHistoryMenuListItem* self);
  static TKyrnHistoryMenuContentItem* ScriptAppendContentItem(TKyrnHistoryMenuListItem* self);

 private:
  std::vector<std::unique_ptr<TKyrnHistoryMenuItem>> m_children;
};

class TKyrnHistoryMenu : public TKyrnControlOf<TKyrnControl, kyrn::ui::Control> {
 public:
  static constexpr const char* kEventOwnerName = "HistoryMenu";
  static constexpr float kCalloutWidth = 23;
  static constexpr float kCalloutLength = 11;
  static constexpr float kItemSpacing = 6;  // inner padding of item buttons, gap between them

  explicit TKyrnHistoryMenu(kyrn::ui::Control* parent);
  ~TKyrnHistoryMenu() override;
  std::string ScriptClassName() const override { return "HistoryMenu"; }

  static void Register(TKyrnScriptInstance& instance);

  // Settings (the toolkit's properties of the menu).
  int maximizeMargin = 12;
  int historyButtonSize = 52;
  int historyMargin = 6;
  int itemWidth = 128;
  int itemHeight = 32;

  TKyrnHistoryMenuListItem* MainItem() const { return m_mainItem.get(); }
  TKyrnHistoryMenuItem* OpenItem() const { return m_openItem; }
  const std::vector<TKyrnHistoryMenuButton*>& History() const { return m_history; }
  TKyrnHistoryMenuButton* CloseButton() const { return m_closeButton; }
  kyrn::ui::Rectangle* Bar() const { return m_bar; }
  kyrn::ui::Control* HistoryColumn() const { return m_column; }
  kyrn::ui::Callout* CalloutPanel() const { return m_callout; }
  // What the callout shows: the open list's scroll box or the open content's container.
  kyrn::ui::Control* CalloutContent() const { return m_calloutContent.data(); }
  TKyrnEventHandler& OnOpenQuery() { return m_onOpenQuery; }
  TKyrnEventHandler* EventHandlerByName(const QString& name);

  // The user's clicks: on a history button (the root, the close button or a later one) and on
  // an item button of the open list.
  void HistoryButtonClick(TKyrnHistoryMenuButton& sender);
  void ItemButtonClick(TKyrnHistoryMenuButton& sender);
  // Reopens the open item after an item's Visible or Enabled flag or an item size changed.
  void RefreshOpenItem();
  // Raises one of an item's events with the item as Caller. The menu counts as handling an
  // event meanwhile, so a script that deletes it there only detaches it until the event ends.
  void RaiseItemEvent(TKyrnHistoryMenuItem& item, TKyrnEventHandler& handler);

  void setGeometry(const QRectF& rect) override;

  // Natives.
  static TKyrnBitmap* ScriptGetStartBitmap(TKyrnHistoryMenu* self);
  static void ScriptSetStartBitmap(TKyrnBitmap* const& bitmap, TKyrnHistoryMenu* self);
  static TKyrnBitmap* ScriptGetStopBitmap(TKyrnHistoryMenu* self);
  static void ScriptSetStopBitmap(TKyrnBitmap* const& bitmap, TKyrnHistoryMenu* self);
  static TKyrnHistoryMenuItem* ScriptAppendItem(TKyrnHistoryMenu* self);
  static TKyrnHistoryMenuListItem* ScriptAppendListItem(TKyrnHistoryMenu* self);
  static TKyrnHistoryMenuContentItem* ScriptAppendContentItem(TKyrnHistoryMenu* self);
  static void ScriptOpen(TKyrnHistoryMenu* self);
  static void ScriptReopen(TKyrnHistoryMenu* self);
  static void ScriptReopenCurrent(TKyrnHistoryMenu* self);
  static void ScriptClose(TKyrnHistoryMenu* self);
  static void ScriptBack(TKyrnHistoryMenu* self);
  static TKyrnHistoryMenuItem* ScriptGetMainItem(TKyrnHistoryMenu* self);
  static int ScriptGetItemWidth(TKyrnHistoryMenu* self);
  static void ScriptSetItemWidth(int width, TKyrnHistoryMenu* self);
  static int ScriptGetItemHeight(TKyrnHistoryMenu* self);
  static void ScriptSetItemHeight(int height, TKyrnHistoryMenu* self);
  static bool ScriptGetVisible(TKyrnHistoryMenu* self);
  static void ScriptSetVisible(bool on, TKyrnHistoryMenu* self);

 private:
  TKyrnHistoryMenuButton* NewHistoryButton(kyrn::ui::Control* parent);
  void PlaceColumn();
  // Charges what the menu's parts hold now: a user's click makes and frees the buttons of the
  // history and of the open list outside any script call, so the growth is never refused.
  void ChargeParts();
  void CloseOpen();
  void CloseMenu();
  void OpenItemOf(TKyrnHistoryMenuButton& button);
  void OpenList(TKyrnHistoryMenuListItem& list, QPointF anchor);
  void OpenContent(TKyrnHistoryMenuContentItem& item, QPointF anchor);
  // The callout's top for its height: beside the anchor, kept inside the margins.
  float CalloutTop(QPointF anchor, float height) const;
  void FadeBar(float opacity);
  bool AskOpenQuery();

  kyrn::ui::Rectangle* m_bar = nullptr;
  kyrn::ui::Control* m_barClient = nullptr;
  kyrn::ui::Control* m_column = nullptr;
  TKyrnHistoryMenuButton* m_rootButton = nullptr;
  TKyrnHistoryMenuButton* m_closeButton = nullptr;
  std::unique_ptr<TKyrnHistoryMenuListItem> m_mainItem;
  kyrn::ui::Callout* m_callout = nullptr;
  QPointer<kyrn::ui::Control> m_calloutContent;
  std::vector<TKyrnHistoryMenuButton*> m_history;
  TKyrnHistoryMenuItem* m_openItem = nullptr;
  TKyrnEventHandler m_onOpenQuery;
  int m_nesting = 0;  // navigation running inside navigation (from the items' handlers)
  // What StartBitmap and StopBitmap hold; every change shows on the root and close buttons.
  std::unique_ptr<TKyrnBitmap> m_startBitmap = std::make_unique<TKyrnBitmap>();
  std::unique_ptr<TKyrnBitmap> m_stopBitmap = std::make_unique<TKyrnBitmap>();
  TKyrnBitmapChangeHook m_startHook;
  TKyrnBitmapChangeHook m_stopHook;
};
