#include "forms/HomeMenuUnit.h"

#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QScopedValueRollback>
#include <algorithm>
#include <utility>
#include <cmath>

#include <VelmoraComponents/Q9ImageButton.h>
#include <kyrn_toolkit/DeletionScope.h>
#include <kyrn_toolkit/controls/Edit.h>
#include <kyrn_toolkit/controls/Label.h>
#include <kyrn_toolkit/controls/Rectangle.h>
#include <kyrn_toolkit/controls/ScrollBox.h>
#include <kyrn_toolkit/controls/TrackBar.h>

#include "contentsite/ContentSite.h"
#include "forms/Artwork.h"
#include "forms/DetailsDialogUnit.h"
#include "forms/HomeMenuInputUnit.h"
#include "forms/HomeMenuItem.h"
#include "forms/HomeMenuSettingsUnit.h"
#include "forms/LinkLabel.h"
#include "userlists/LocaleKyrnList.h"
#include "messages/StartScreenMessages.h"
#include "forms/StillEffect.h"
#include "localization/LocalizationUnit.h"
#include "utils/AppFolders.h"
#include "utils/DownloadThread.h"
#include "utils/KyrnBuffers.h"
#include "utils/WorkerTask.h"

namespace velmora {

namespace {

using kyrn::ui::Align;

constexpr qreal kBusyBlurPixels = 3;  // the blur amount 0.3 of the toolkit's units

// The view buttons' pictures: small emblems drawn at run time.
QImage DrawViewEmblem(int kind) {
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x12, 0x3E, 0x82), 2.5));
  painter.setBrush(QColor(0x3A, 0x9B, 0xE8));
  switch (kind) {
    case 0:  // all contents: four tiles
      for (int i = 0; i < 4; ++i) painter.drawRoundedRect(QRectF(4 + (i % 2) * 13, 4 + (i / 2) * 13, 11, 11), 2, 2);
      break;
    case 1: {  // favourites: a star
      QPolygonF star;
      for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? 14 : 6, a = M_PI / 5 * i - M_PI / 2;
        star << QPointF(16 + r * std::cos(a), 17 + r * std::sin(a));
      }
      painter.drawPolygon(star);
      break;
    }
    case 2:  // history: a clock
      painter.drawEllipse(QRectF(3, 3, 26, 26));
      painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(QPointF(16, 16), QPointF(16, 8));
      painter.drawLine(QPointF(16, 16), QPointF(22, 19));
      break;
    case 3:  // manual input: a text field with a caret
      painter.drawRoundedRect(QRectF(3, 9, 26, 14), 3, 3);
      painter.setPen(QPen(Qt::white, 2.5));
      painter.drawLine(QPointF(10, 12), QPointF(10, 20));
      break;
    default:  // settings: a gear
      for (int i = 0; i < 8; ++i) {
        const double a = M_PI / 4 * i;
        painter.drawLine(QPointF(16 + 9 * std::cos(a), 16 + 9 * std::sin(a)),
                         QPointF(16 + 14 * std::cos(a), 16 + 14 * std::sin(a)));
      }
      painter.drawEllipse(QRectF(7, 7, 18, 18));
      painter.setBrush(Qt::white);
      painter.drawEllipse(QRectF(12, 12, 8, 8));
      break;
  }
  return image;
}

void MakeViewButton(TQ9ImageButton* button, const QString& text, int emblem) {
  button->setText(text);
  button->setHeight(60);
  button->setMargins({8, 8, 8, 0});
  button->SetInternalPadding(8);
  button->setStaysPressed(true);
  button->setHorizontalAlignment(kyrn::ui::TextAlign::Leading);
  button->SetBitmap(DrawViewEmblem(emblem));
}

}  // namespace

TGridSize ComputeGridSize(float gridWidth, float itemWidth, float itemHeight, int itemCount) {
  TGridSize size;
  size.Columns = itemWidth > 0 ? std::max(1, int(gridWidth / itemWidth)) : 1;
  size.Rows = (std::max(0, itemCount) + size.Columns - 1) / size.Columns;
  size.Height = float(size.Rows) * itemHeight;
  size.Gap = std::max(0.0f, (gridWidth - float(size.Columns) * itemWidth) / float(size.Columns + 1));
  return size;
}

float GridColumnLeft(const TGridSize& size, float itemWidth, int column) {
  return size.Gap + float(column) * (itemWidth + size.Gap);
}

TGridRange VisibleGridRange(const TGridSize& size, float itemHeight, int itemCount, float top, float height) {
  if (itemHeight <= 0 || itemCount <= 0 || height <= 0) return {};
  const int firstRow = std::clamp(int(std::floor(top / itemHeight)), 0, size.Rows);
  const int lastRow = std::clamp(int(std::ceil((top + height) / itemHeight)), firstRow, size.Rows);
  return {std::min(itemCount, firstRow * size.Columns), std::min(itemCount, lastRow * size.Columns)};
}

QString THomeMenuForm::ThumbnailCacheFolder() { return GetAppDataPath("/Thumbnails/Cache"); }

TContentsList ReadContentsList(const QString& file) {
  TContentsList contents;
  const QByteArray path = file.toUtf8();
  kyrn_playlist* list = nullptr;
  kyrn_playlist_api.kyrn_playlist_load_list(&list, path.constData(), 0);
  std::vector<TPlaylistEntry> entries = EntriesOf(list);
  if (list != nullptr) {
    kyrn_char* text = nullptr;
    contents.IsList = true;
    if (kyrn_playlist_api.kyrn_playlist_get_list_title(list, &text) == 0 && text) contents.Title = QString::fromUtf16(text);
    TKyrnBuffer<kyrn_char> owned(text);
    kyrn_playlist_api.kyrn_playlist_destroy_list(list);
  }
  contents.Entries = std::make_shared<const std::vector<TPlaylistEntry>>(std::move(entries));
  return contents;
}

THomeMenuForm::THomeMenuForm(TLocaleKyrnList& favorites, TLocaleKyrnList& history, TVelmoraSettings& settings,
                             TLocalization& localization)
    : TScreenForm(796, 500),
      BlurLayout(Add<kyrn::ui::Container>(MainLayout, "BlurLayout", Align::Client)),
      LeftRectangle(Add<kyrn::ui::Rectangle>(BlurLayout, "LeftRectangle", Align::Left)),
      AllContentsButton(Add<TQ9ImageButton>(LeftRectangle, "AllContentsButton", Align::Top)),
      RetryContentsLabel(Add<TLinkLabel>(LeftRectangle, "RetryContentsLabel", Align::Top)),
      FavoritesButton(Add<TQ9ImageButton>(LeftRectangle, "FavoritesButton", Align::Top)),
      HistoryButton(Add<TQ9ImageButton>(LeftRectangle, "HistoryButton", Align::Top)),
      ManualInputButton(Add<TQ9ImageButton>(LeftRectangle, "ManualInputButton", Align::Top)),
      SettingsButton(Add<TQ9ImageButton>(LeftRectangle, "SettingsButton", Align::Top)),
      RightLayout(Add<kyrn::ui::Container>(BlurLayout, "RightLayout", Align::Client)),
      ListPanel(Add<kyrn::ui::Container>(RightLayout, "ListPanel", Align::Client)),
      ListDetailsLayout(Add<kyrn::ui::Container>(ListPanel, "ListDetailsLayout", Align::Bottom)),
      ListItemCountLabel(Add<kyrn::ui::Label>(ListDetailsLayout, "ListItemCountLabel", Align::Left)),
      ClearLabel(Add<TLinkLabel>(ListDetailsLayout, "ClearLabel", Align::Left)),
      TrackBar(Add<kyrn::ui::TrackBar>(ListDetailsLayout, "TrackBar", Align::Right)),
      ScrollBox(Add<kyrn::ui::ScrollBox>(ListPanel, "ScrollBox", Align::Client)),
      TitleLabel(Add<kyrn::ui::Label>(ScrollBox, "TitleLabel", Align::Top)),
      Grid(Add<kyrn::ui::Container>(ScrollBox, "Grid", Align::Top)),
      EmptyListLabel(Add<kyrn::ui::Label>(ListPanel, "EmptyListLabel", Align::Center)),
      m_favorites(favorites),
      m_history(history),
      m_localization(localization) {
  const TTreeLocalizer localize = [&localization](kyrn::ui::Control* root) { localization.LocalizeTree(root); };
  LeftRectangle->setWidth(192);
  LeftRectangle->setFillColor(0xFFC6D0DB);
  LeftRectangle->setStrokeThickness(0);
  MakeViewButton(AllContentsButton, "All contents", 0);
  MakeViewButton(FavoritesButton, "Favorites", 1);
  MakeViewButton(HistoryButton, "History", 2);
  MakeViewButton(ManualInputButton, "Manual input", 3);
  MakeViewButton(SettingsButton, "Settings", 4);
  RetryContentsLabel->setText("Try the contents again");
  RetryContentsLabel->setHeight(28);
  RetryContentsLabel->setMargins({16, 16, 8, 16});
  RetryContentsLabel->setVisible(false);
  RightLayout->setPadding({8, 8, 8, 8});
  ListPanel->setPadding({8, 8, 8, 8});
  static_cast<kyrn::ui::Container*>(ListPanel)->setBackgroundAndBorder(0, 0xFFFFFFFF, 1, 0xFF979797);
  ListDetailsLayout->setHeight(25);
  ListItemCountLabel->setWordWrap(false);
  ListItemCountLabel->setAutoSize(true);
  ClearLabel->setText("Clear");
  ClearLabel->setAutoSize(true);
  ClearLabel->setMargins({16, 0, 0, 0});
  TrackBar->setWidth(160);
  TrackBar->setMinimum(128);  // the smallest tile that still shows a title line and a picture
  TrackBar->setMaximum(400);
  TrackBar->setValue(200);
  TitleLabel->setFontSize(16);
  TitleLabel->setWordWrap(false);
  TitleLabel->setHeight(32);
  Grid->setHeight(0);
  // The keyboard goes through the list as it shows: the tiles (in their rows, whatever order
  // they were made in) before the bar below them with the count, Clear and the tile size.
  ListPanel->setTabOrderByPlace(true);
  // Above the scroll box (which comes back into the panel at every list view), not in the way
  // of the mouse.
  EmptyListLabel->setText("This list is empty.");
  EmptyListLabel->setWordWrap(false);
  EmptyListLabel->setHorizontalAlignment(kyrn::ui::TextAlign::Center);
  EmptyListLabel->setFontColor(0xFF5F6B78);
  EmptyListLabel->setAutoSize(true);
  EmptyListLabel->setHitTest(false);
  EmptyListLabel->setZValue(1);
  EmptyListLabel->setVisible(false);

  AllContentsButton->events().onClick = [this](kyrn::ui::Control&) { AllContentsButtonClick(); };
  FavoritesButton->events().onClick = [this](kyrn::ui::Control&) { FavoritesButtonClick(); };
  HistoryButton->events().onClick = [this](kyrn::ui::Control&) { HistoryButtonClick(); };
  ManualInputButton->events().onClick = [this](kyrn::ui::Control&) { ManualInputButtonClick(); };
  SettingsButton->events().onClick = [this](kyrn::ui::Control&) { SettingsButtonClick(); };
  ClearLabel->events().onClick = [this](kyrn::ui::Control&) { ClearLabelClick(); };
  RetryContentsLabel->events().onClick = [this](kyrn::ui::Control&) {
    if (OnOpenList) OnOpenList(*this, RetryListURL.isEmpty() ? CurrentListURL : RetryListURL);
  };
  TrackBar->events().onChange = [this](kyrn::ui::Control&) { TrackBarChange(); };
  Grid->events().onResize = [this](kyrn::ui::Control&) { GridResize(); };
  QObject::connect(ScrollBox, &kyrn::ui::ScrollBox::viewChanged, Grid, [this] { GridResize(); });

  DataListFile.clear();
  m_inputView = std::make_unique<THomeMenuInputForm>(localize);
  m_inputView->OnConnect = [this](THomeMenuInputForm&, const QString& address) {
    m_connectedTile = {};
    if (OnConnect) OnConnect(*this, address);
  };
  m_inputView->OnOpenList = [this](THomeMenuInputForm&, const QString& address) {
    m_connectedTile = {};
    if (OnOpenList) OnOpenList(*this, address);
  };
  m_settingsView = std::make_unique<THomeMenuSettingsForm>(settings, localization, localize);
  DataListFile = GetAppDataPath("/data_list.xml");
  m_detailsDialog = std::make_unique<TDetailsDialogForm>(localize);
  m_detailsDialog->OnConnect = [this](TDetailsDialogForm&) { DetailsConnect(); };
  m_detailsDialog->OnCancel = [this](TDetailsDialogForm&) { DetailsCancel(); };
  Localize(localize);
  LocalizeToolTips();
}

THomeMenuForm::~THomeMenuForm() {
  if (TDownloadThread* download = m_listDownload.data()) {
    QObject::disconnect(download, nullptr, Grid, nullptr);
    download->Cancel();  // it deletes itself when it ends
  }
  QObject::disconnect(ScrollBox, nullptr, Grid, nullptr);
  for (THomeMenuItem* item : m_items) item->DetachDownload();
  m_items.clear();
}

// ---- the contents list ---------------------------------------------------------------------

void THomeMenuForm::LoadList(const QString& address) {
  CurrentListURL = address;
  auto* download = new TDownloadThread(HttpAddressOfList(address), DataListFile, false);
  download->SetMaxSize(kMaxListBytes);
  download->SetTimeouts(kSiteConnectTimeoutMs, kSiteTransferTimeoutMs);
  QObject::connect(download, &QThread::finished, Grid, [this, download] { ListDownloadTerminated(download); });
  m_listDownload = download;
  download->start();
}

void THomeMenuForm::ListDownloadTerminated(TDownloadThread* thread) {
  if (m_listDownload != thread) {
    m_listFailure = TDownloadFailure::Other;
    if (OnListFailed) OnListFailed(*this);
    return;
  }
  m_listDownload = nullptr;
  m_listFailure = thread->Failure;
  if (!thread->FileName.isEmpty()) DataListFile = thread->FileName;
  if (thread->StatusCode == 200) {
    OpenListFile(DataListFile);  // raises OnListLoaded once read
  } else {
    m_hasContents = false;
    AllContentsButton->setVisible(false);
    RetryContentsLabel->setVisible(true);
    if (OnListFailed) OnListFailed(*this);
  }
}

void THomeMenuForm::OpenListFile(const QString& file) {
  const int reading = ++m_readings;
  m_reading = true;
  RunOnWorker<TContentsList>(
      Grid, [file] { return ReadContentsList(file); },
      [this, reading](TContentsList contents) { ListFileRead(reading, std::move(contents)); });
}

void THomeMenuForm::ListFileRead(int reading, TContentsList contents) {
  if (reading != m_readings) return;  // a later file is being read
  m_reading = false;
  m_contents = std::move(contents);
  m_hasContents = !m_contents.Entries->empty();
  // A list without entries keeps its view, which says so; a file that is no list has none.
  AllContentsButton->setVisible(m_contents.IsList);
  if (m_view == TView::AllContents) FillGrid();
  if (OnListLoaded) OnListLoaded(*this);
}

QString THomeMenuForm::SiteHost() const { return ContentSiteHost(CurrentListURL); }

// ---- embedding and the busy state ------------------------------------------------------------

void THomeMenuForm::Embed(kyrn::ui::Control* host) {
  ShowIn(host);
  if (m_hasContents) {
    AllContentsButtonClick();
  } else {
    FavoritesButtonClick();
  }
  const TOpenedTile tile = std::exchange(m_connectedTile, {});
  int index = -1;
  if (tile.View == m_view && !tile.Id.isEmpty()) {
    // Where it was, or where it is now in a list changed meanwhile.
    const std::vector<TPlaylistEntry>& entries = *m_entries;
    if (tile.Index >= 0 && tile.Index < int(entries.size()) && entries[size_t(tile.Index)].Id == tile.Id) {
      index = tile.Index;
    } else {
      const auto found = std::find_if(entries.begin(), entries.end(), [&](const TPlaylistEntry& e) { return e.Id == tile.Id; });
      if (found != entries.end()) index = int(found - entries.begin());
    }
  }
  if (!FocusTileOf(index)) ViewButton(m_view)->setInputFocus();
}

void THomeMenuForm::Detach() { HideLayout(); }

void THomeMenuForm::SetBlur(bool on) {
  if (on) {
    if (m_blurred) return;
    // The control that has the keyboard gets it back once the screen is no longer busy, as a
    // window gets it back from a dialog.
    m_focusBeforeBlur = BlurLayout->focusedControl();
    // Blurred once per change of the screen, not at every paint near it (the wait screen's
    // indicator turns above it).
    BlurLayout->setGraphicsEffect(StillBlurEffect(kBusyBlurPixels));
    BlurLayout->setEnabled(false);
    m_blurred = true;
  } else {
    BlurLayout->setEnabled(true);
    BlurLayout->setVisualEffect({});
    const bool wasBlurred = std::exchange(m_blurred, false);
    if (wasBlurred) GiveBackFocus();
  }
}

void THomeMenuForm::GiveBackFocus() {
  kyrn::ui::Control* control = std::exchange(m_focusBeforeBlur, nullptr).data();
  if (BlurLayout->scene() == nullptr || BlurLayout->focusedControl() != nullptr) return;
  // A control that went meanwhile (a tile of a list filled again) leaves the keyboard to the
  // button of the view shown.
  if (control == nullptr || !BlurLayout->isAncestorOf(control) || !control->isVisible() || !control->isEnabled()) {
    control = ViewButton(m_view);
  }
  if (control != nullptr) control->setInputFocus();
}

int THomeMenuForm::IndexOfItem(const THomeMenuItem* item) const {
  const auto found = std::find(m_items.begin(), m_items.end(), item);
  return found == m_items.end() ? -1 : m_firstItem + int(found - m_items.begin());
}

bool THomeMenuForm::FocusTileOf(int index) {
  const int count = int(m_entries->size());
  if (index < 0 || index >= count || m_itemHeight <= 0) return false;
  const auto tile = [&]() -> THomeMenuItem* {
    const int at = index - m_firstItem;
    return at >= 0 && at < int(m_items.size()) ? m_items[size_t(at)] : nullptr;
  };
  if (tile() == nullptr) {
    // Its row at the top of the box: its tile is made.
    const TGridSize size = ComputeGridSize(GridColumnsWidth(), m_itemWidth, m_itemHeight, count);
    ScrollBox->setScrollOffset({ScrollBox->scrollOffset().x(), Grid->top() + float(index / size.Columns) * m_itemHeight});
  }
  THomeMenuItem* item = tile();
  if (item == nullptr) return false;
  ScrollIntoView(*item);
  item->setInputFocus();
  return true;
}

void THomeMenuForm::ShowContents() { AllContentsButtonClick(); }

void THomeMenuForm::LocalizeToolTips() { TrackBar->setToolTip(LocalizedText("TileSizeHint")); }

void THomeMenuForm::Relocalize() {
  m_localization.LocalizeTree(MainLayout);
  for (TScreenForm* view : std::initializer_list<TScreenForm*>{m_inputView.get(), m_settingsView.get(),
                                                               m_detailsDialog.get()}) {
    m_localization.LocalizeTree(view->MainLayout);
  }
  m_detailsDialog->ComposeText();
  // Texts of another length: the views' rows are laid out for them.
  m_inputView->PlaceRows();
  m_settingsView->PlaceRows();
  LocalizeToolTips();
  UpdateTitleAndCount();
}

// ---- views -------------------------------------------------------------------------------------

TQ9ImageButton* THomeMenuForm::ViewButton(TView view) const {
  const std::pair<TView, TQ9ImageButton*> buttons[] = {{TView::AllContents, AllContentsButton},
                                                       {TView::Favorites, FavoritesButton},
                                                       {TView::History, HistoryButton},
                                                       {TView::ManualInput, ManualInputButton},
                                                       {TView::Settings, SettingsButton}};
  for (const auto& [buttonView, button] : buttons)
    if (buttonView == view) return button;
  return nullptr;
}

void THomeMenuForm::PressViewButton(TView view) {
  m_view = view;
  for (TView each : {TView::AllContents, TView::Favorites, TView::History, TView::ManualInput, TView::Settings})
    ViewButton(each)->setIsPressed(each == view);
}

void THomeMenuForm::ShowListView(TView view) {
  PressViewButton(view);
  m_inputView->Hide();
  if (m_settingsView->IsShown()) m_settingsView->Hide();
  ScrollBox->setParentControl(ListPanel);
  ListDetailsLayout->setVisible(true);
  ClearLabel->setVisible(view != TView::AllContents);
  FillGrid();  // in the box's place, so that the items in view are made
}

void THomeMenuForm::LayOutListDetails() {
  // The count's text has changed: measure both labels again now and place them one after the
  // other (they only measure themselves when resized).
  ListItemCountLabel->setAutoSize(true);
  ClearLabel->setAutoSize(true);
  ListDetailsLayout->realign();
}

void THomeMenuForm::ShowEmptyListText() {
  const bool listView = m_view == TView::AllContents || m_view == TView::Favorites || m_view == TView::History;
  EmptyListLabel->setVisible(listView && m_entries->empty());
  if (!EmptyListLabel->isVisible()) return;
  EmptyListLabel->setAutoSize(true);  // measured on one line again, then centred in the panel
  ListPanel->realign();
}

void THomeMenuForm::AllContentsButtonClick() { ShowListView(TView::AllContents); }
void THomeMenuForm::FavoritesButtonClick() { ShowListView(TView::Favorites); }
void THomeMenuForm::HistoryButtonClick() { ShowListView(TView::History); }

void THomeMenuForm::ManualInputButtonClick() {
  PressViewButton(TView::ManualInput);
  if (m_settingsView->IsShown()) m_settingsView->Hide();
  ScrollBox->setParentControl(nullptr);
  ListDetailsLayout->setVisible(false);
  EmptyListLabel->setVisible(false);
  m_inputView->Show(ListPanel);
  m_inputView->InputTitleLabel->setText(ManualInputButton->text());
  m_inputView->KyrnURLEdit->setInputFocus();
}

void THomeMenuForm::SettingsButtonClick() {
  PressViewButton(TView::Settings);
  m_inputView->Hide();
  ScrollBox->setParentControl(nullptr);
  ListDetailsLayout->setVisible(false);
  EmptyListLabel->setVisible(false);
  m_settingsView->Show(ListPanel);
  m_settingsView->SettingsTitleLabel->setText(SettingsButton->text());
}

TLocaleKyrnList* THomeMenuForm::ListOfView() const {
  if (m_view == TView::Favorites) return &m_favorites;
  if (m_view == TView::History) return &m_history;
  return nullptr;
}

// ---- the grid ----------------------------------------------------------------------------------

void THomeMenuForm::DropItem(THomeMenuItem* item) {
  item->DetachDownload();
  item->setVisible(false);
  kyrn::ui::deleteWhenIdle(item);  // it may be running one of its own handlers
}

void THomeMenuForm::ClearGrid() {
  const QScopedValueRollback<bool> dropping(m_droppingItems, true);
  for (THomeMenuItem* item : m_items) DropItem(item);
  m_items.clear();
  m_firstItem = 0;
}

THomeMenuItem* THomeMenuForm::MakeItem(const TPlaylistEntry& entry) {
  auto* item = new THomeMenuItem(nullptr, entry, *m_source);
  item->setParentControl(Grid);
  item->events().onClick = [this, item](kyrn::ui::Control&) { ItemClick(item); };
  item->events().onEnter = [this, item](kyrn::ui::Control&) { TileEntered(*item); };
  if (m_userEntries) {
    item->events().onMouseDown = [this, item](kyrn::ui::Control&, kyrn::ui::MouseButton button, kyrn::ui::ShiftState,
                                              float, float) {
      if (button == kyrn::ui::MouseButton::Right) ShowItemMenu(item);
    };
  }
  item->events().onKeyDown = [this, item](kyrn::ui::Control&, const kyrn::ui::KeyInfo& key) {
    constexpr std::uint16_t kTabKey = 0x09, kDeleteKey = 0x2E, kMenuKey = 0x5D;
    if (key.code == kTabKey) BringNeighbourRowIntoView(*item, !key.shift.has(kyrn::ui::ShiftState::Shift));
    if (!m_userEntries) return;
    if (key.code == kDeleteKey) DeleteItem(item);
    if (key.code == kMenuKey) ShowItemMenu(item);
  };
  return item;
}

void THomeMenuForm::FillGrid() {
  ClearGrid();
  m_entries = NoEntries();
  m_userEntries = false;
  if (m_view == TView::AllContents) {
    m_source = std::make_unique<TThumbnailSource>(TThumbnailSource{ThumbnailCacheFolder(), SiteHost(), {}});
    m_entries = m_contents.Entries;
  } else if (TLocaleKyrnList* list = ListOfView()) {
    m_source = std::make_unique<TThumbnailSource>(TThumbnailSource{{}, {}, list->ThumbnailFolder()});
    m_entries = list->Entries();
    m_userEntries = true;
  }
  ScrollBox->setScrollOffset({0, 0});  // a list opens at its top
  m_zoomAnchor = -1;
  UpdateTitleAndCount();
  GridResize();
}

void THomeMenuForm::UpdateTitleAndCount() {
  if (m_view == TView::AllContents) {
    TitleLabel->setText(m_contents.Title);
    ListItemCountLabel->setText(LocalizedCount("ListItemCountString", qsizetype(m_entries->size())));
  } else if (m_view == TView::Favorites || m_view == TView::History) {
    TitleLabel->setText(m_view == TView::Favorites ? FavoritesButton->text() : HistoryButton->text());
    ListItemCountLabel->setText(LocalizedCount("UserListItemCountString", qsizetype(m_entries->size())));
    // Emptied by a key on it: the keyboard goes on from the view's button.
    const bool hadFocus = ClearLabel->hasFocus();
    ClearLabel->setEnabled(!m_entries->empty());
    if (hadFocus && !ClearLabel->isEnabled())
      (m_view == TView::Favorites ? FavoritesButton : HistoryButton)->setInputFocus();
  } else if (m_view == TView::ManualInput) {
    m_inputView->InputTitleLabel->setText(ManualInputButton->text());
  } else if (m_view == TView::Settings) {
    m_settingsView->SettingsTitleLabel->setText(SettingsButton->text());
  }
  LayOutListDetails();
  ShowEmptyListText();
}

void THomeMenuForm::TrackBarChange() {
  // The entry first in view (the first of the first row that shows half of itself or more)
  // has its row scrolled to the top after the change. While the bar moves on, the view
  // keeps to that entry: taken again from the rows of each size, it would drift back a row
  // whenever the columns change.
  const int count = int(m_entries->size());
  const float top = float(ScrollBox->scrollOffset().y()) - Grid->top();
  int anchor = -1;
  if (m_zoomAnchor >= 0 && m_zoomAnchor < count && ScrollBox->scrollOffset().y() == m_zoomOffset) {
    anchor = m_zoomAnchor;  // the view has not moved since the last change
  } else if (top > 0 && count > 0 && m_itemHeight > 0) {
    const TGridSize before = ComputeGridSize(GridColumnsWidth(), m_itemWidth, m_itemHeight, count);
    const int row = std::clamp(int(std::floor(top / m_itemHeight + 0.5f)), 0, std::max(0, before.Rows - 1));
    anchor = std::min(count - 1, row * before.Columns);
  }
  m_itemWidth = TrackBar->value();
  m_itemHeight = TrackBar->value() * 4 * 0.2f;
  GridResize();
  if (anchor >= 0) {
    const TGridSize after = ComputeGridSize(GridColumnsWidth(), m_itemWidth, m_itemHeight, count);
    ScrollBox->setScrollOffset({0, Grid->top() + float(anchor / after.Columns) * m_itemHeight});
    m_zoomOffset = ScrollBox->scrollOffset().y();
  }
  m_zoomAnchor = anchor;
}

float THomeMenuForm::GridColumnsWidth() const {
  // The vertical scroll bar covers the right edge of the grid: no column goes under it.
  return std::max<float>(0, std::min<float>(Grid->width(), float(ScrollBox->viewportSize().width()) - Grid->left()));
}

void THomeMenuForm::GridResize() {
  // Setting the height may bring or take the scroll bar, which comes back here: the inner call
  // is left to the outer one, which goes round once more.
  if (m_placing) return;
  m_placing = true;
  for (int round = 0; round < 3; ++round) {
    const float columnsWidth = GridColumnsWidth();
    const TGridSize size = ComputeGridSize(columnsWidth, m_itemWidth, m_itemHeight, int(m_entries->size()));
    if (Grid->height() != size.Height) Grid->setHeight(size.Height);
    if (GridColumnsWidth() == columnsWidth) break;
  }
  m_placing = false;
  UpdateVisibleItems();
}

void THomeMenuForm::UpdateVisibleItems() {
  const int count = int(m_entries->size());
  const TGridSize size = ComputeGridSize(GridColumnsWidth(), m_itemWidth, m_itemHeight, count);
  // The part of the grid the box shows, in the grid's coordinates.
  const float top = float(ScrollBox->scrollOffset().y()) - Grid->top();
  const float height = ScrollBox->parentControl() != nullptr ? float(ScrollBox->viewportSize().height()) : 0;
  const TGridRange range = VisibleGridRange(size, m_itemHeight, count, top, height);

  // Keep the items still in view, let the others go, make the missing ones.
  std::vector<THomeMenuItem*> items, made;
  items.reserve(size_t(range.Last - range.First));
  for (int index = range.First; index < range.Last; ++index) {
    const int old = index - m_firstItem;
    THomeMenuItem* item = old >= 0 && old < int(m_items.size()) ? std::exchange(m_items[size_t(old)], nullptr) : nullptr;
    if (item == nullptr) made.push_back(item = MakeItem((*m_entries)[size_t(index)]));
    items.push_back(item);
  }
  {
    const QScopedValueRollback<bool> dropping(m_droppingItems, true);
    for (THomeMenuItem* item : m_items)
      if (item != nullptr) DropItem(item);
  }
  m_items = std::move(items);
  m_firstItem = range.First;

  for (size_t i = 0; i < m_items.size(); ++i) {
    const int index = m_firstItem + int(i);
    const int column = index % size.Columns, row = index / size.Columns;
    // The item's margins (8 on every side) lie inside its cell.
    // On whole pixels: a frame drawn across a pixel's edge loses its far side.
    m_items[i]->setBounds(std::round(GridColumnLeft(size, m_itemWidth, column)) + 8,
                          std::round(float(row) * m_itemHeight) + 8, std::floor(m_itemWidth - 16),
                          std::floor(m_itemHeight - 16));
  }
  // A new item shows laid out at its first paint, which may come before the posted layout pass.
  for (THomeMenuItem* item : made) item->TitleText->settleLayout();
}

void THomeMenuForm::ScrollIntoView(const kyrn::ui::Control& item) {
  // The tile's cell (its margins included), in the box's content.
  const float top = Grid->top() + item.top() - 8, bottom = Grid->top() + item.top() + item.height() + 8;
  const QPointF offset = ScrollBox->scrollOffset();
  const float viewHeight = float(ScrollBox->viewportSize().height());
  if (top < offset.y()) {
    ScrollBox->setScrollOffset({offset.x(), top});
  } else if (bottom > offset.y() + viewHeight) {
    ScrollBox->setScrollOffset({offset.x(), std::max(top, bottom - viewHeight)});
  }
}

void THomeMenuForm::BringNeighbourRowIntoView(const THomeMenuItem& item, bool next) {
  // Only the tiles in view exist: Tab from the last one (Backtab from the first) would leave
  // the grid with tiles still to come. The row beyond comes into view by a pixel first, so
  // that its tiles exist when the focus moves on, and the tile the focus lands on comes wholly
  // into view then.
  if (m_items.empty()) return;
  const bool atEdge = next ? &item == m_items.back() : &item == m_items.front();
  const int index = next ? m_firstItem + int(m_items.size()) : m_firstItem - 1;
  if (!atEdge || index < 0 || index >= int(m_entries->size()) || m_itemHeight <= 0) return;
  const TGridSize size = ComputeGridSize(GridColumnsWidth(), m_itemWidth, m_itemHeight, int(m_entries->size()));
  const float row = float(index / size.Columns);
  const float viewHeight = float(ScrollBox->viewportSize().height());
  const float gridTop = next ? row * m_itemHeight + 1 - viewHeight : (row + 1) * m_itemHeight - 1;
  ScrollBox->setScrollOffset({ScrollBox->scrollOffset().x(), Grid->top() + gridTop});
}

void THomeMenuForm::TileEntered(THomeMenuItem& item) {
  // A tile that had the keyboard and goes passes it on as Tab does: the grid is being remade
  // then and is left alone.
  if (m_droppingItems) return;
  const int count = int(m_entries->size());
  int entry = -1;
  if (!m_items.empty() && item.EnteredBy() == Qt::TabFocusReason && &item == m_items.front() && m_firstItem > 0) {
    entry = 0;
  } else if (!m_items.empty() && item.EnteredBy() == Qt::BacktabFocusReason && &item == m_items.back() &&
             m_firstItem + int(m_items.size()) < count) {
    entry = count - 1;
  }
  if (entry < 0 || !FocusTileOf(entry)) ScrollIntoView(item);
}

// ---- items, details, user lists ----------------------------------------------------------------

void THomeMenuForm::ItemClick(THomeMenuItem* item) {
  const TPlaylistEntry& entry = item->Entry();
  m_detailsOfUserEntry = ListOfView() != nullptr;
  m_detailsTile = {m_view, IndexOfItem(item), entry.Id};
  m_detailsDialog->ContentId = entry.Id;
  m_detailsDialog->SetTitle(entry.Title);
  m_detailsDialog->SetDescription(entry.Description);
  m_detailsDialog->SetCopyright(entry.Copyright);
  m_detailsDialog->SetDate(entry.Date);
  m_detailsDialog->SetBitmap(item->Thumbnail());
  SetBlur(true);
  m_detailsDialog->Show(MainLayout);
}

void THomeMenuForm::DetailsConnect() {
  m_detailsDialog->Hide();
  SetBlur(false);
  m_connectedTile = m_detailsTile;
  // An entry the client made of a session joined by its server address connects to that
  // server again; the site's own entries always go through the site's server list.
  const QString server = m_detailsOfUserEntry ? ServerAddressOfEntryId(m_detailsDialog->ContentId) : QString();
  if (!server.isEmpty()) {
    if (OnConnect) OnConnect(*this, server);
  } else if (OnOpenList) {
    OnOpenList(*this, ContentServersAddress(SiteHost(), m_detailsDialog->ContentId));
  }
}

void THomeMenuForm::DetailsCancel() {
  m_detailsDialog->Hide();
  SetBlur(false);
}

void THomeMenuForm::ClearLabelClick() {
  TLocaleKyrnList* list = ListOfView();
  if (list == nullptr || list->Count() == 0) return;  // nothing to ask about
  if (!ConfirmLocalized("UserListClearConfirmString")) return;
  if ((list = ListOfView()) != nullptr) list->Clear();
  FillGrid();
}

void THomeMenuForm::DeleteItem(THomeMenuItem* item) {
  if (!ConfirmLocalized("UserListDeleteConfirmString")) return;
  TLocaleKyrnList* list = ListOfView();
  if (list != nullptr && std::find(m_items.begin(), m_items.end(), item) != m_items.end())
    list->RemoveById(item->Entry().Id);
  FillGrid();
}

void THomeMenuForm::ShowItemMenu(THomeMenuItem* item) {
  QMenu menu;
  QAction* deleteAction = menu.addAction(LocalizedText("DeleteMenuItem"));
  QPointer<THomeMenuItem> guarded(item);
  if (menu.exec(QCursor::pos()) == deleteAction && guarded) DeleteItem(item);
}

}  // namespace velmora
