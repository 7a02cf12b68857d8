/*
 * Builds a script-facing menu whose items form a tree of lists and content containers, shown one
 * level at a time in a callout beside a vertical bar of path buttons. The bar begins with a root
 * button bound to the main list item, and each list or content item opened below it adds a path
 * button under the last one, so the history vector is always the open path from the root down.
 * Clicking a path button frees the buttons after it, closes the open callout and opens that
 * button's item. Items raise their OnSelect, OnOpen and OnClose handlers through the menu's
 * dispatch, and the menu asks its OnOpenQuery handler before the root opens. A content item lends
 * its script container to the callout while it is open and gets its old parent, alignment and
 * bounds back on close.
 */
#include "gui/KyrnScriptGUIHistoryMenu.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <typeinfo>

#include <kyrn_toolkit/DeferredDeletion.h>

#include "gui/KyrnNamedEvents.h"
#include "gui/KyrnScriptBitmapCopy.h"
#include "base/KyrnOwnThread.h"
#include "gui/KyrnControlNativeBytes.h"
#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptGUICommon.h"
#include "KyrnScriptHeldText.h"
#include "gui/KyrnScriptQtText.h"

using namespace AngelScript;
using kyrn::ui::Align;
using kyrn::ui::Control;

namespace {


// Destroys a part now, or from the event loop when one of its events is still running (an
// item button whose click closes the list it is in).
void FreeControl(Control* control) {
  // A null control is ignored, so callers may pass a part that is already gone.
  if (control == nullptr) return;
  kyrn::ui::DeferredDeletionQueue queue;
  queue.queue(control);
}

}  // namespace

// ---- items ------------------------------------------------------------------------------------

TKyrnHistoryMenuItem::~TKyrnHistoryMenuItem() = default;

// The named-event accessors registered for every item type look handlers up here; the match
// ignores case, and any other name gives null.
TKyrnEventHandler* TKyrnHistoryMenuItem::EventHandlerByName(const QString& name) {
  if (name.compare(QLatin1String("OnSelect"), Qt::CaseInsensitive) == 0) return &m_onSelect;
  if (name.compare(QLatin1String("OnOpen"), Qt::CaseInsensitive) == 0) return &m_onOpen;
  if (name.compare(QLatin1String("OnClose"), Qt::CaseInsensitive) == 0) return &m_onClose;
  return nullptr;
}

// Hands out the item's own bitmap object, so a script that draws on it changes the item in place.
TKyrnBitmap* TKyrnHistoryMenuItem::ScriptGetBitmap(TKyrnHistoryMenuItem* self) { return self->m_bitmap.get(); }
void TKyrnHistoryMenuItem::ScriptSetBitmap(TKyrnBitmap* const& bitmap, TKyrnHistoryMenuItem* self) {
  // Copies the script's bitmap into the item's bitmap instead of keeping the script's object.
  KyrnCopyScriptBitmap(*self->m_bitmap, bitmap);
}
bool TKyrnHistoryMenuItem::ScriptGetEnabled(TKyrnHistoryMenuItem* self) { return self->m_enabled; }
// Rebuilds the open callout so a list that shows this item reflects the change at once;
// RefreshOpenItem does nothing while no item is open.
void TKyrnHistoryMenuItem::ScriptSetEnabled(bool on, TKyrnHistoryMenuItem* self) {
  self->m_enabled = on;
  self->m_menu->RefreshOpenItem();
}
bool TKyrnHistoryMenuItem::ScriptGetVisible(TKyrnHistoryMenuItem* self) { return self->m_visible; }
void TKyrnHistoryMenuItem::ScriptSetVisible(bool on, TKyrnHistoryMenuItem* self) {
  self->m_visible = on;
  self->m_menu->RefreshOpenItem();
}
// A stored object that is no longer live reads as null.
TKyrnObject* TKyrnHistoryMenuItem::ScriptGetObject(TKyrnHistoryMenuItem* self) {
  return TKyrnLiveObjects::IsLive(self->m_object) ? self->m_object : nullptr;
}
void TKyrnHistoryMenuItem::ScriptSetObject(TKyrnObject* object, TKyrnHistoryMenuItem* self) {
  // Null clears the slot without a check; any other object must pass the live-object check before
  // it is kept.
  if (object != nullptr) kyrn_script_detail::CheckObject(object);
  self->m_object = object;
}
TKyrnHistoryMenu* TKyrnHistoryMenuItem::ScriptGetMenu(TKyrnHistoryMenuItem* self) { return self->m_menu; }
bool TKyrnHistoryMenuItem::ScriptGetMaximize(TKyrnHistoryMenuItem* self) { return self->m_maximize; }
// No refresh here: the new value is read the next time the item opens and when the menu is
// resized.
void TKyrnHistoryMenuItem::ScriptSetMaximize(bool on, TKyrnHistoryMenuItem* self) { self->m_maximize = on; }
std::string TKyrnHistoryMenuItem::ScriptGetText(TKyrnHistoryMenuItem* self) { return ToScriptString(self->m_text); }
void TKyrnHistoryMenuItem::ScriptSetText(const std::string& text, TKyrnHistoryMenuItem* self) {
  // Charges the kept text to the script and caps it at the control text limit; SetText applies
  // what is kept.
  KyrnKeepTextIn(
      self->ScriptCharge(&self->m_text), FromScriptString(text), kyrn::ui::k_maxControlTextLength, [self]() -> const QString& { return self->m_text; },
      [self](const QString& kept) { self->SetText(kept); });
}

// The container is created with the menu as its owner, then detached from any parent, so it stays
// out of sight until the script places it or the item is opened.
TKyrnHistoryMenuContentItem::TKyrnHistoryMenuContentItem(TKyrnHistoryMenu* menu)
    : TKyrnHistoryMenuItem(menu), m_content(new TKyrnContainer(menu)) {
  m_content->setParentControl(nullptr);  // outside the control tree until the script places it
  m_content->setAlign(Align::Center);
}

// Content() is null once the script has destroyed the container, so the delete never touches a
// freed container.
TKyrnHistoryMenuContentItem::~TKyrnHistoryMenuContentItem() {
  // The menu is going: the container goes with the item, wherever it was.
  if (TKyrnContainer* content = Content()) delete content;
}

// Null once the container is no longer a live object, which Dock, Undock and the destructor all
// rely on.
TKyrnContainer* TKyrnHistoryMenuContentItem::Content() const {
  return KyrnLiveObject<TKyrnContainer>(static_cast<const TKyrnObject*>(m_content));
}

// Saves the container's bounds, parent and alignment, then fills the host with it; returns false
// when the container is gone, and OpenContent then shows nothing.
bool TKyrnHistoryMenuContentItem::Dock(Control& host) {
  TKyrnContainer* content = Content();
  if (content == nullptr) return false;
  m_savedX = int(content->left());
  m_savedY = int(content->top());
  m_savedWidth = int(content->width());
  m_savedHeight = int(content->height());
  m_savedParent = content->parentControl();
  m_savedAlign = content->align();
  content->setParentControl(&host);
  content->setAlign(Align::Client);
  m_docked = true;
  return true;
}

// Clears the docked flag before anything else, so a second call, or a call after the container
// died, changes nothing more.
void TKyrnHistoryMenuContentItem::Undock() {
  if (!m_docked) return;
  m_docked = false;
  TKyrnContainer* content = Content();
  if (content == nullptr) return;  // the script destroyed it while it was shown
  content->setParentControl(m_savedParent.data());
  content->setAlign(m_savedAlign);
  content->setBounds(float(m_savedX), float(m_savedY), float(m_savedWidth), float(m_savedHeight));
}

TKyrnContainer* TKyrnHistoryMenuContentItem::ScriptGetContent(TKyrnHistoryMenuContentItem* self) {
  return self->Content();
}

// Resetting in order means each child, and with it its own children, is destroyed before the next
// sibling.
TKyrnHistoryMenuListItem::~TKyrnHistoryMenuListItem() {
  // In list order, each with its own children first.
  for (auto& child : m_children) child.reset();
}

TKyrnHistoryMenuItem* TKyrnHistoryMenuListItem::ScriptAppendItem(TKyrnHistoryMenuListItem* self) {
  return self->Append<TKyrnHistoryMenuItem>();
}
TKyrnHistoryMenuListItem* TKyrnHistoryMenuListItem::ScriptAppendListItem(TKyrnHistoryMenuListItem* self) {
  return self->Append<TKyrnHistoryMenuListItem>();
}
TKyrnHistoryMenuContentItem* TKyrnHistoryMenuListItem::ScriptAppendContentItem(TKyrnHistoryMenuListItem* self) {
  return self->Append<TKyrnHistoryMenuContentItem>();
}

namespace {

// Each item kind is its own script type, so the shared members are registered on every one of
// them.
void RegisterItemMembers(TKyrnScriptBuildHelper& h, const std::string& type) {
  using T = TKyrnHistoryMenuItem;
  const TKyrnScriptNative getEvent = KyrnGeneric<&KyrnGetNamedEvent<T>>();
  const TKyrnScriptNative setEvent = KyrnGeneric<&KyrnSetNamedEvent<T>>();
  h.RegisterRefProperty(type, "Bitmap", "Bitmap@", KyrnObjLast<&T::ScriptGetBitmap>(),
                        KyrnObjLast<&T::ScriptSetBitmap>());
  h.RegisterProperty(type, "Enabled", "bool", KyrnObjLast<&T::ScriptGetEnabled>(), KyrnObjLast<&T::ScriptSetEnabled>());
  h.RegisterProperty(type, "Visible", "bool", KyrnObjLast<&T::ScriptGetVisible>(), KyrnObjLast<&T::ScriptSetVisible>());
  h.RegisterProperty(type, "Object", "Object@", KyrnObjLast<&T::ScriptGetObject>(), KyrnObjLast<&T::ScriptSetObject>());
  h.RegisterMethod(type, "HistoryMenu@ get_Menu()", KyrnObjLast<&T::ScriptGetMenu>());
  h.RegisterProperty(type, "Maximize", "bool", KyrnObjLast<&T::ScriptGetMaximize>(),
                     KyrnObjLast<&T::ScriptSetMaximize>());
  h.RegisterProperty(type, "Text", "string", KyrnObjLast<&T::ScriptGetText>(), KyrnObjLast<&T::ScriptSetText>());
  h.RegisterRefProperty(type, "OnSelect", "HistoryMenuItemEvent@", getEvent, setEvent);
  h.RegisterRefProperty(type, "OnOpen", "HistoryMenuItemEvent@", getEvent, setEvent);
  h.RegisterRefProperty(type, "OnClose", "HistoryMenuItemEvent@", getEvent, setEvent);
}

}  // namespace

// HistoryMenuItemEvent must exist before RegisterItemMembers uses it as a property type; the casts
// let scripts move between each kind, HistoryMenuItem and Object.
void TKyrnHistoryMenuItem::RegisterTypes(TKyrnScriptBuildHelper& h) {
  using Item = TKyrnHistoryMenuItem;
  using Content = TKyrnHistoryMenuContentItem;
  using List = TKyrnHistoryMenuListItem;

  h.RegisterType("HistoryMenuItem");
  h.RegisterFuncdef("void HistoryMenuItemEvent(HistoryMenuItem @Caller)");
  RegisterItemMembers(h, "HistoryMenuItem");
  h.RegisterCasts<TKyrnObject, Item>("Object", "HistoryMenuItem");

  h.RegisterType("HistoryMenuContentItem");
  RegisterItemMembers(h, "HistoryMenuContentItem");
  h.RegisterReadOnlyProperty("HistoryMenuContentItem", "Content", "Container@",
                             KyrnObjLast<&Content::ScriptGetContent>());
  h.RegisterCasts<Item, Content>("HistoryMenuItem", "HistoryMenuContentItem");
  h.RegisterCasts<TKyrnObject, Content>("Object", "HistoryMenuContentItem");

  h.RegisterType("HistoryMenuListItem");
  RegisterItemMembers(h, "HistoryMenuListItem");
  h.RegisterMethod("HistoryMenuListItem", "HistoryMenuItem@ AppendItem()", KyrnObjLast<&List::ScriptAppendItem>());
  h.RegisterMethod("HistoryMenuListItem", "HistoryMenuListItem@ AppendListItem()",
                   KyrnObjLast<&List::ScriptAppendListItem>());
  h.RegisterMethod("HistoryMenuListItem", "HistoryMenuContentItem@ AppendContentItem()",
                   KyrnObjLast<&List::ScriptAppendContentItem>());
  h.RegisterCasts<Item, List>("HistoryMenuItem", "HistoryMenuListItem");
  h.RegisterCasts<TKyrnObject, List>("Object", "HistoryMenuListItem");
}

// ---- the menu: construction -------------------------------------------------------------------

TKyrnHistoryMenu::TKyrnHistoryMenu(Control* parent) : TKyrnControlOf(parent) {
  // The name first: a second menu in the same owner is refused before anything is built.
  setName(QStringLiteral("HistoryMenu"));
  setHitTest(false);  // clicks on the menu's empty parts reach what lies below
  setAlign(Align::Client);

  // The bar is one button wide plus a margin on each side; with a margin of 4 and buttons of 32 it
  // is 40 wide.
  const float barWidth = float(2 * historyMargin + historyButtonSize);
  m_bar = new kyrn::ui::Rectangle(this);
  m_bar->setFillColor(m_bar->fillColor() & 0x7FFFFFFFu);
  m_bar->setStrokeColor(m_bar->strokeColor() & 0x7F202020u);
  m_bar->setSides(kyrn::ui::Rectangle::Right);
  // The bar starts fully transparent and FadeBar shows it when the root list opens.
  m_bar->changeOpacity(0, false);
  m_bar->setHitTest(false);
  m_bar->setParentControl(this);
  // The bar is wider than the layout by its stroke thickness, so its right-side stroke falls
  // outside the column of buttons.
  m_bar->setBounds(0, 0, barWidth + m_bar->strokeThickness(), height());
  m_bar->setAnchors({kyrn::ui::Anchors::Left | kyrn::ui::Anchors::Top | kyrn::ui::Anchors::Bottom});

  // This layout holds the close button at its bottom and m_barClient filling the rest.
  auto* barLayout = new Control(this);
  barLayout->setHitTest(false);
  barLayout->setParentControl(this);
  barLayout->setBounds(0, 0, barWidth, height());
  barLayout->setAnchors({kyrn::ui::Anchors::Left | kyrn::ui::Anchors::Top | kyrn::ui::Anchors::Bottom});

  const float margin = float(historyMargin);
  m_closeButton = NewHistoryButton(barLayout);
  m_closeButton->setAlign(Align::Bottom);
  m_closeButton->setHeight(float(historyButtonSize));
  // The right margin also clears the bar's stroke, in whole pixels.
  m_closeButton->setMargins({margin, margin, margin + float(int(m_bar->strokeThickness())), margin});
  m_closeButton->changeOpacity(0, false);

  m_barClient = new Control(this);
  m_barClient->setHitTest(false);
  m_barClient->setAlign(Align::Client);
  m_barClient->setParentControl(barLayout);
  // The realign below can resize m_barClient before m_column exists; PlaceColumn returns early in
  // that case.
  m_barClient->events().onResize = [this](Control&) { PlaceColumn(); };
  barLayout->realign();

  m_column = new Control(this);
  m_column->setHitTest(false);
  m_column->setParentControl(m_barClient);
  // The height given here is replaced by PlaceColumn once there are buttons to count.
  m_column->setBounds(0, 0, m_barClient->width(), barWidth);
  m_column->setAnchors({kyrn::ui::Anchors::Left | kyrn::ui::Anchors::Top | kyrn::ui::Anchors::Right});

  // The main item is the root of the item tree and is what the root button opens.
  m_mainItem = std::make_unique<TKyrnHistoryMenuListItem>(this);
  m_mainItem->SetText(QStringLiteral("<ROOT>"));

  m_rootButton = NewHistoryButton(m_column);
  m_rootButton->setBounds(margin, margin, float(historyButtonSize), float(historyButtonSize));
  m_rootButton->SetItem(m_mainItem.get());
  // The root button is the first history entry and navigation never removes it, so m_history is
  // never empty; ReopenCurrent and Back depend on that.
  m_history.push_back(m_rootButton);
  // Changes to the start and stop bitmaps are applied on the menu's own thread; the destructor
  // resets both hooks before any part goes.
  m_startHook = m_startBitmap->OnChange([this] {
    KyrnRunOnOwnThread(this, [this] { m_rootButton->SetBitmap(m_startBitmap->Image()); });
  });
  m_stopHook = m_stopBitmap->OnChange([this] {
    KyrnRunOnOwnThread(this, [this] { m_closeButton->SetBitmap(m_stopBitmap->Image()); });
  });

  // The callout stays hidden until an item with something to show opens.
  m_callout = new kyrn::ui::Callout(this);
  m_callout->setVisible(false);
  m_callout->setName(QStringLiteral("Callout"));
  m_callout->setCalloutPosition(kyrn::ui::CalloutPosition::Left);
  m_callout->setCalloutLength(kCalloutLength);
  m_callout->setCalloutWidth(kCalloutWidth);
  m_callout->setPadding({17, 6, 6, 6});
  m_callout->setParentControl(this);
  kyrn::ui::EffectParams shadow;
  shadow.type = kyrn::ui::EffectType::Shadow;
  shadow.color = 0xFF000000;
  shadow.opacity = 0.6f;
  shadow.direction = 45;
  shadow.distance = 3;
  shadow.softness = 0.3f;
  m_callout->setVisualEffect(shadow);
  realign();
  // Its bar, buttons and callout, each charged as its kind; past the budget the constructor
  // throws and they go with the menu's own control.
  ScriptCharge(&m_bar).Resize(KyrnControlPartsBytes(*this));
}

// Called after navigation adds or frees buttons, so the script's charge follows the parts the menu
// holds now; unlike the constructor it uses ResizeUnrefused.
void TKyrnHistoryMenu::ChargeParts() { ScriptCharge(&m_bar).ResizeUnrefused(KyrnControlPartsBytes(*this)); }

// The hooks and the resize handler go first, so nothing calls back into this object while its
// items and buttons are torn down.
TKyrnHistoryMenu::~TKyrnHistoryMenu() {
  m_startHook.Reset();
  m_stopHook.Reset();
  m_barClient->events() = {};  // the parts go after this part of the object
  m_openItem = nullptr;
  // Destroying the item tree also deletes the containers of content items, docked or not.
  m_mainItem.reset();  // every item, docked containers with them
  m_history.clear();
  m_closeButton = nullptr;
}

// Used for the close button, the root button and each path button; every one of their clicks goes
// to HistoryButtonClick.
TKyrnHistoryMenuButton* TKyrnHistoryMenu::NewHistoryButton(Control* parent) {
  auto* button = new TKyrnHistoryMenuButton(this);
  button->SetInternalPadding(float(historyMargin));
  button->SetImagePosition(TQ9ButtonImagePosition::ipCenterNoText);
  button->events().onClick = [this](Control& sender) {
    HistoryButtonClick(static_cast<TKyrnHistoryMenuButton&>(sender));
  };
  button->setParentControl(parent);
  return button;
}

// The menu itself has just one named event, OnOpenQuery.
TKyrnEventHandler* TKyrnHistoryMenu::EventHandlerByName(const QString& name) {
  return name.compare(QLatin1String("OnOpenQuery"), Qt::CaseInsensitive) == 0 ? &m_onOpenQuery : nullptr;
}

// ---- navigation ---------------------------------------------------------------------------------

void TKyrnHistoryMenu::RaiseItemEvent(TKyrnHistoryMenuItem& item, TKyrnEventHandler& handler) {
  // The handler receives the item as its Caller.
  dispatch(std::function<void(Control&)>([&](Control&) { KyrnRaiseHandler(handler, &item); }));
}

// Passes true as the answer when the handler gives none; if dispatch does not run the call, the
// answer stays false and the root does not open.
bool TKyrnHistoryMenu::AskOpenQuery() {
  bool allowed = false;
  dispatch(std::function<void(Control&)>([&](Control&) { allowed = KyrnAskHandler(m_onOpenQuery, this, true); }));
  return allowed;
}

// Frees every path button after the clicked one and opens its item. For a history of root, A, B,
// clicking A frees B and opens A; the close button is not in the history, so it frees all but the
// root and, lacking an item in that case, fades the bar out.
void TKyrnHistoryMenu::HistoryButtonClick(TKyrnHistoryMenuButton& sender) {
  const TKyrnNestingLimit nesting(m_nesting);
  // The nesting guard stops clicks re-entered from handlers past its limit, and only buttons of
  // exactly this type are handled.
  if (nesting.Exceeded() || typeid(sender) != typeid(TKyrnHistoryMenuButton)) return;
  if (&sender == m_rootButton && !AskOpenQuery()) return;
  while (m_history.size() > 1 && m_history.back() != &sender) {
    FreeControl(m_history.back());
    m_history.pop_back();
  }
  PlaceColumn();
  CloseOpen();
  if (sender.Item() != nullptr) {
    OpenItemOf(sender);
  } else {
    FadeBar(0);
  }
  ChargeParts();
}

// Handles clicks on the buttons inside an open list's callout.
void TKyrnHistoryMenu::ItemButtonClick(TKyrnHistoryMenuButton& sender) {
  const TKyrnNestingLimit nesting(m_nesting);
  TKyrnHistoryMenuItem* chosen = sender.Item();  // read before the list (and the sender) goes
  // CloseOpen below frees the list box holding the sender, so the item must be read first.
  if (nesting.Exceeded() || chosen == nullptr) return;
  CloseOpen();
  RaiseItemEvent(*chosen, chosen->OnSelect());
  // An item with nothing to open below it is a final choice: after OnSelect the whole menu closes.
  if (dynamic_cast<TKyrnHistoryMenuListItem*>(chosen) == nullptr &&
      dynamic_cast<TKyrnHistoryMenuContentItem*>(chosen) == nullptr) {
    CloseMenu();
    return;
  }
  // The new path button goes right under the last one; with one entry in the history it lands at
  // step plus margin, just below the root at margin.
  const float step = float(historyButtonSize + historyMargin);
  TKyrnHistoryMenuButton* button = NewHistoryButton(m_column);
  button->setBounds(float(historyMargin), float(m_history.size()) * step + float(historyMargin),
                    float(historyButtonSize), float(historyButtonSize));
  button->SetItem(chosen);
  button->SetBitmap(chosen->Bitmap().Image());
  button->setText(chosen->Text());
  m_history.push_back(button);
  PlaceColumn();
  OpenItemOf(*button);
  ChargeParts();
}

// Closes through the close button, then tells the script via the main item's OnClose.
void TKyrnHistoryMenu::CloseMenu() {
  HistoryButtonClick(*m_closeButton);
  RaiseItemEvent(*m_mainItem, m_mainItem->OnClose());
}

// Column height is n buttons of size plus margin, plus one margin; with 3 buttons of 32 and a
// margin of 4 that is 112. In a client 100 high the top becomes -12, so the newest buttons stay
// visible at the bottom.
void TKyrnHistoryMenu::PlaceColumn() {
  if (m_column == nullptr) return;  // still being built
  const float columnHeight = float(int(m_history.size()) * (historyButtonSize + historyMargin) + historyMargin);
  const float clientHeight = m_barClient->height();
  const float top = columnHeight > clientHeight ? clientHeight - columnHeight : 0;
  m_column->setBounds(m_column->left(), top, m_column->width(), columnHeight);
}

// The open item's OnClose runs first; then a docked container goes back to where it was, while a
// list's scroll box, owned by the menu, is freed.
void TKyrnHistoryMenu::CloseOpen() {
  if (m_openItem != nullptr) RaiseItemEvent(*m_openItem, m_openItem->OnClose());
  if (m_calloutContent) {
    if (auto* content = dynamic_cast<TKyrnHistoryMenuContentItem*>(m_openItem)) {
      content->Undock();
    } else {
      FreeControl(m_calloutContent.data());
    }
  } else if (auto* content = dynamic_cast<TKyrnHistoryMenuContentItem*>(m_openItem)) {
    content->Undock();  // its container was destroyed while shown: only the flag is left
  }
  m_calloutContent = nullptr;
  m_openItem = nullptr;
  m_callout->setVisible(false);
}

// Puts the callout's top a callout width above the anchor, then pulls it up to fit above the
// bottom margin and finally down to the top margin, which wins when the callout is taller than the
// room.
float TKyrnHistoryMenu::CalloutTop(QPointF anchor, float calloutHeight) const {
  float top = float(anchor.y()) - kCalloutWidth;
  const float bottomLimit = height() - float(maximizeMargin);
  if (top + calloutHeight > bottomLimit) top = bottomLimit - calloutHeight;
  if (top < float(maximizeMargin)) top = float(maximizeMargin);
  return top;
}

// OnOpen is raised before anything is built, so its handler can still change the item's children
// or content.
void TKyrnHistoryMenu::OpenItemOf(TKyrnHistoryMenuButton& button) {
  TKyrnHistoryMenuItem* item = button.Item();
  RaiseItemEvent(*item, item->OnOpen());
  // The middle of the button's right edge, in the menu's coordinates (the menu covers its parent).
  const QPointF anchor = button.mapToItem(this, QPointF(button.width(), button.height() * 0.5));
  // Only list and content items build a callout; for any other item m_openItem is set but
  // m_calloutContent stays null and nothing is shown.
  if (auto* list = dynamic_cast<TKyrnHistoryMenuListItem*>(item)) {
    OpenList(*list, anchor);
  } else if (auto* content = dynamic_cast<TKyrnHistoryMenuContentItem*>(item)) {
    OpenContent(*content, anchor);
  }
  m_openItem = item;
  if (m_calloutContent) {
    m_callout->setVisible(true);
    bringToFront();
    // The bar fades in only when the root level opens, that is at the start of a browse.
    if (m_history.size() == 1) FadeBar(1);
  }
}

// Builds a scroll box of one button per visible child inside the callout; the box is freed by
// CloseOpen.
void TKyrnHistoryMenu::OpenList(TKyrnHistoryMenuListItem& list, QPointF anchor) {
  auto* box = new kyrn::ui::ScrollBox(this);
  box->setAlign(Align::Client);
  box->setParentControl(m_callout);
  m_calloutContent = box;

  // Top-aligned in child order, which is the list's order.
  // Whole numbers, kept as doubles so that no size a script gives can overflow them.
  double total = 0;
  double widest = 0;
  for (const auto& child : list.Children()) {
    // Hidden children get no button and add nothing to the height or width.
    if (!child->IsVisible()) continue;
    auto* button = new TKyrnHistoryMenuButton(this);
    button->SetInternalPadding(kItemSpacing);
    button->SetStyle(TQ9ButtonStyle::bsSpeed);
    button->setHorizontalAlignment(kyrn::ui::TextAlign::Leading);
    button->setBounds(0, 0, float(itemWidth), float(itemHeight));
    button->setText(child->Text());
    button->setEnabled(child->IsEnabled());
    button->setAlign(Align::Top);
    // The gap goes by the list's order: a first child that is hidden leaves its gap to the next.
    const float topMargin = &child == &list.Children().front() ? 0 : kItemSpacing;
    button->setMargins({0, topMargin, 0, 0});
    button->SetBitmap(child->Bitmap().Image());
    button->events().onClick = [this](Control& sender) {
      ItemButtonClick(static_cast<TKyrnHistoryMenuButton&>(sender));
    };
    button->SetItem(child.get());
    button->setParentControl(box);
    // Each visible button adds its height and top gap; three buttons 30 high with a spacing of 2
    // give 30, 62 and 94.
    total = std::trunc(total + double(button->height()) + double(topMargin));
    widest = std::max(widest, std::trunc(double(button->GetMinimalWidth())));
  }

  const kyrn::ui::Spacing padding = m_callout->padding();
  const float calloutHeight = float(total) + padding.top + padding.bottom;
  const float left = float(anchor.x());
  const float top = CalloutTop(anchor, calloutHeight);
  // A maximized list runs to the menu's right edge less the margin; otherwise it is as wide as its
  // widest button plus padding.
  const float calloutWidth = list.Maximize() ? width() - float(maximizeMargin) - left
                                             : float(widest) + padding.left + padding.right;
  m_callout->setBounds(left, top, calloutWidth, calloutHeight);
  // Puts the callout's arrow level with the anchor, measured from the callout's top.
  m_callout->setCalloutOffset(float(anchor.y()) - top - (kCalloutWidth + 1) * 0.5f);
  m_callout->realign();
}

// When the container is gone, Dock fails and m_calloutContent stays null, so OpenItemOf shows no
// callout.
void TKyrnHistoryMenu::OpenContent(TKyrnHistoryMenuContentItem& item, QPointF anchor) {
  if (!item.Dock(*m_callout)) return;
  m_calloutContent = item.Content();
  const kyrn::ui::Spacing padding = m_callout->padding();
  const float left = float(anchor.x());
  const float widthLimit = width() - float(maximizeMargin) - left;
  const float heightLimit = height() - 2.0f * float(maximizeMargin);
  float calloutWidth = widthLimit;
  float calloutHeight = heightLimit;
  float top = float(maximizeMargin);
  if (!item.Maximize()) {
    // SavedSize is the container's size before docking, so a non-maximized callout wraps it plus
    // padding, limited to the room right of the anchor and between the margins.
    calloutWidth = std::min(float(item.SavedSize().width()) + padding.left + padding.right, widthLimit);
    calloutHeight = std::min(float(item.SavedSize().height()) + padding.top + padding.bottom, heightLimit);
    top = CalloutTop(anchor, calloutHeight);
  }
  m_callout->setBounds(left, top, calloutWidth, calloutHeight);
  m_callout->setCalloutOffset(float(anchor.y()) - top - (kCalloutWidth + 1) * 0.5f);
  m_callout->realign();
}

// Fades the close button and the bar together, animated.
void TKyrnHistoryMenu::FadeBar(float opacity) {
  m_closeButton->changeOpacity(opacity, true);
  m_bar->changeOpacity(opacity, true);
}

// Reopens the item of its path button so a changed property or item size shows; guarded against
// nesting, and a no-op while no callout is shown.
void TKyrnHistoryMenu::RefreshOpenItem() {
  const TKyrnNestingLimit nesting(m_nesting);
  if (nesting.Exceeded() || !m_calloutContent || m_openItem == nullptr) return;
  for (TKyrnHistoryMenuButton* button : m_history) {
    if (button->Item() == m_openItem) {
      CloseOpen();
      OpenItemOf(*button);
      return;
    }
  }
}

// The base geometry is set first; while a maximized item is shown the callout is stretched again
// to the new size.
void TKyrnHistoryMenu::setGeometry(const QRectF& rect) {
  TKyrnControlOf::setGeometry(rect);
  if (m_callout == nullptr) return;  // still being built
  if (m_callout->isVisible() && m_openItem != nullptr && m_openItem->Maximize()) {
    m_callout->setWidth(width() - float(maximizeMargin) - m_callout->left());
    // List callouts keep the height of their buttons; only a content callout also takes the full
    // height.
    if (dynamic_cast<TKyrnHistoryMenuContentItem*>(m_openItem) != nullptr) {
      m_callout->setHeight(height() - 2.0f * float(maximizeMargin));
    }
  }
}

// ---- natives ----------------------------------------------------------------------------------

TKyrnBitmap* TKyrnHistoryMenu::ScriptGetStartBitmap(TKyrnHistoryMenu* self) { return self->m_startBitmap.get(); }
// Copies into the menu's own bitmap; its OnChange hook then updates the root button.
void TKyrnHistoryMenu::ScriptSetStartBitmap(TKyrnBitmap* const& bitmap, TKyrnHistoryMenu* self) {
  KyrnCopyScriptBitmap(*self->m_startBitmap, bitmap);
}
TKyrnBitmap* TKyrnHistoryMenu::ScriptGetStopBitmap(TKyrnHistoryMenu* self) { return self->m_stopBitmap.get(); }
// Same for the stop bitmap, which the close button shows.
void TKyrnHistoryMenu::ScriptSetStopBitmap(TKyrnBitmap* const& bitmap, TKyrnHistoryMenu* self) {
  KyrnCopyScriptBitmap(*self->m_stopBitmap, bitmap);
}
TKyrnHistoryMenuItem* TKyrnHistoryMenu::ScriptAppendItem(TKyrnHistoryMenu* self) {
  return TKyrnHistoryMenuListItem::ScriptAppendItem(self->m_mainItem.get());
}
TKyrnHistoryMenuListItem* TKyrnHistoryMenu::ScriptAppendListItem(TKyrnHistoryMenu* self) {
  return TKyrnHistoryMenuListItem::ScriptAppendListItem(self->m_mainItem.get());
}
TKyrnHistoryMenuContentItem* TKyrnHistoryMenu::ScriptAppendContentItem(TKyrnHistoryMenu* self) {
  return TKyrnHistoryMenuListItem::ScriptAppendContentItem(self->m_mainItem.get());
}
// Acts as a click on the root button, so OnOpenQuery is asked first.
void TKyrnHistoryMenu::ScriptOpen(TKyrnHistoryMenu* self) { self->HistoryButtonClick(*self->m_rootButton); }
void TKyrnHistoryMenu::ScriptReopen(TKyrnHistoryMenu* self) {
  // Only while an item is open; it then returns to the root level.
  if (self->m_openItem != nullptr) self->HistoryButtonClick(*self->m_rootButton);
}
// Reopens the newest level; the history always holds at least the root button.
void TKyrnHistoryMenu::ScriptReopenCurrent(TKyrnHistoryMenu* self) { self->HistoryButtonClick(*self->m_history.back()); }
void TKyrnHistoryMenu::ScriptClose(TKyrnHistoryMenu* self) { self->CloseMenu(); }
// Goes one level up; at the root level it does nothing.
void TKyrnHistoryMenu::ScriptBack(TKyrnHistoryMenu* self) {
  if (self->m_history.size() > 1) self->HistoryButtonClick(*self->m_history[self->m_history.size() - 2]);
}
TKyrnHistoryMenuItem* TKyrnHistoryMenu::ScriptGetMainItem(TKyrnHistoryMenu* self) { return self->m_mainItem.get(); }
int TKyrnHistoryMenu::ScriptGetItemWidth(TKyrnHistoryMenu* self) { return self->itemWidth; }
void TKyrnHistoryMenu::ScriptSetItemWidth(int width, TKyrnHistoryMenu* self) {
  // Item width and height are read only when a list is built, hence the refresh.
  self->itemWidth = width;
  self->RefreshOpenItem();
}
int TKyrnHistoryMenu::ScriptGetItemHeight(TKyrnHistoryMenu* self) { return self->itemHeight; }
void TKyrnHistoryMenu::ScriptSetItemHeight(int height, TKyrnHistoryMenu* self) {
  self->itemHeight = height;
  self->RefreshOpenItem();
}
bool TKyrnHistoryMenu::ScriptGetVisible(TKyrnHistoryMenu* self) { return self->isVisible(); }
void TKyrnHistoryMenu::ScriptSetVisible(bool on, TKyrnHistoryMenu* self) { self->setVisible(on); }

void TKyrnHistoryMenu::Register(TKyrnScriptInstance& instance) {
  using T = TKyrnHistoryMenu;
  TKyrnScriptBuildHelper& h = KyrnBuildHelper(instance);
  const std::string type = "HistoryMenu";
  h.RegisterType(type);
  // Scripts create a menu with the control it covers as its parent.
  h.RegisterFactory(type, "HistoryMenu@ HistoryMenu(Control &parent)", KyrnFunction<&KyrnControlFactory<T>>());
  // The item types and their event funcdef are registered before the menu members that name them.
  TKyrnHistoryMenuItem::RegisterTypes(h);
  h.RegisterRefProperty(type, "StartBitmap", "Bitmap@", KyrnObjLast<&T::ScriptGetStartBitmap>(),
                        KyrnObjLast<&T::ScriptSetStartBitmap>());
  h.RegisterRefProperty(type, "StopBitmap", "Bitmap@", KyrnObjLast<&T::ScriptGetStopBitmap>(),
                        KyrnObjLast<&T::ScriptSetStopBitmap>());
  h.RegisterMethod(type, "HistoryMenuItem@ AppendItem()", KyrnObjLast<&T::ScriptAppendItem>());
  h.RegisterMethod(type, "HistoryMenuListItem@ AppendListItem()", KyrnObjLast<&T::ScriptAppendListItem>());
  h.RegisterMethod(type, "HistoryMenuContentItem@ AppendContentItem()", KyrnObjLast<&T::ScriptAppendContentItem>());
  h.RegisterMethod(type, "void Open()", KyrnObjLast<&T::ScriptOpen>());
  h.RegisterMethod(type, "void Reopen()", KyrnObjLast<&T::ScriptReopen>());
  h.RegisterMethod(type, "void ReopenCurrent()", KyrnObjLast<&T::ScriptReopenCurrent>());
  h.RegisterMethod(type, "void Close()", KyrnObjLast<&T::ScriptClose>());
  h.RegisterMethod(type, "void Back()", KyrnObjLast<&T::ScriptBack>());
  h.RegisterReadOnlyProperty(type, "MainItem", "HistoryMenuItem@", KyrnObjLast<&T::ScriptGetMainItem>());
  h.RegisterProperty(type, "ItemWidth", "int", KyrnObjLast<&T::ScriptGetItemWidth>(),
                     KyrnObjLast<&T::ScriptSetItemWidth>());
  h.RegisterProperty(type, "ItemHeight", "int", KyrnObjLast<&T::ScriptGetItemHeight>(),
                     KyrnObjLast<&T::ScriptSetItemHeight>());
  h.RegisterProperty(type, "Visible", "bool", KyrnObjLast<&T::ScriptGetVisible>(), KyrnObjLast<&T::ScriptSetVisible>());
  h.RegisterCasts<TKyrnControl, T>("Control", type);
  h.RegisterCasts<TKyrnObject, T>("Object", type);
  // The bool the handler returns decides whether the root level opens.
  h.RegisterFuncdef("bool HistoryMenuEvent(HistoryMenu @Caller)");
  h.RegisterRefProperty(type, "OnOpenQuery", "HistoryMenuEvent@", KyrnGeneric<&KyrnGetNamedEvent<T>>(),
                        KyrnGeneric<&KyrnSetNamedEvent<T>>());
}

KYRN_GUI_REGISTRATION(kyrnGuiHistoryMenu, 10, TKyrnHistoryMenu::Register)
