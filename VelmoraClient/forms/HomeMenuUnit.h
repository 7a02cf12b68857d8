#pragma once
// The start screen: five view buttons on the left (all contents, favourites, history, manual
// input, settings) and on the right a grid of the chosen list's entries, the manual-input view
// or the settings view. The contents list is downloaded from the content site; favourites and
// history are the user's lists. Clicking an item shows its details over the blurred screen;
// Connect there asks the main window to open the content's server list.
//
// The main window creates one start screen per list address, moves its MainLayout into its own
// window (Embed) and takes it out while a session runs (Detach). Embedded again after a session,
// the screen gives the keyboard to the tile the session was opened from, when its list still
// holds it. A contents list that could not be downloaded hides "All contents" and shows a link
// in its place that asks for the list again (OnOpenList with RetryListURL).

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "binding/Kyrn_playlist.h"
#include "userlists/LocaleKyrnList.h"
#include "forms/ScreenForm.h"
#include "utils/DownloadThread.h"

class TQ9ImageButton;
namespace kyrn::ui {
class Label;
class Rectangle;
class ScrollBox;
class TrackBar;
}  // namespace kyrn::ui

namespace velmora {

class TDetailsDialogForm;
class TDownloadThread;
class THomeMenuInputForm;
class THomeMenuItem;
class THomeMenuSettingsForm;
class TLinkLabel;
class TLocaleKyrnList;
class TLocalization;
class TVelmoraSettings;
struct TThumbnailSource;

// A contents list as read from its file: the list's title and its entries.
struct TContentsList {
  bool IsList = false;  // the file was a list (which may have no entries)
  QString Title;
  TPlaylistEntries Entries = std::make_shared<const std::vector<TPlaylistEntry>>();
};
// Reads a downloaded contents list (no entries when the file is no list). Any thread.
TContentsList ReadContentsList(const QString& file);

// The grid's arithmetic: columns that fit the width (at least one), the rows the items need,
// and the height they take. The width the columns leave is spread evenly before, between and
// after them (Gap each).
struct TGridSize {
  int Columns = 1;
  int Rows = 0;
  float Height = 0;
  float Gap = 0;
};
TGridSize ComputeGridSize(float gridWidth, float itemWidth, float itemHeight, int itemCount);
// Where the cell of `column` begins.
float GridColumnLeft(const TGridSize& size, float itemWidth, int column);
// The entries [First, Last) whose cells meet the rows from `top` to `top + height` (grid
// coordinates) of a grid of `size`; bounded by `itemCount`.
struct TGridRange {
  int First = 0;
  int Last = 0;
};
TGridRange VisibleGridRange(const TGridSize& size, float itemHeight, int itemCount, float top, float height);

class THomeMenuForm : public TScreenForm {
 public:
  enum class TView { None, AllContents, Favorites, History, ManualInput, Settings };

  THomeMenuForm(TLocaleKyrnList& favorites, TLocaleKyrnList& history, TVelmoraSettings& settings,
                TLocalization& localization);
  ~THomeMenuForm() override;

  // Downloads the contents list of `address` (a "kyrnlist://" address; any case of the scheme).
  void LoadList(const QString& address);
  // Reads the contents list of a downloaded file on a worker thread (the UI thread is not held
  // however long the list); once read it replaces the one read before and OnListLoaded is
  // raised. The list is read once: views and returns from sessions show the entries kept.
  void OpenListFile(const QString& file);
  // Moves the screen into `host` and opens the contents view, or the favourites view when the
  // list has no contents. The tile whose details connected last has the keyboard when it is in
  // the view opened (scrolled into view), else the view's button.
  void Embed(kyrn::ui::Control* host);
  void Detach();
  // The busy state: the screen blurred and closed to input. The control that had the keyboard
  // before gets it back when the busy state ends (the button of the view shown when that
  // control went meanwhile).
  void SetBlur(bool on);
  bool IsBlurred() const { return m_blurred; }
  void ShowContents();
  void Relocalize();

  void AllContentsButtonClick();
  void FavoritesButtonClick();
  void HistoryButtonClick();
  void ManualInputButtonClick();
  void SettingsButtonClick();
  // Item size from the track bar: width the value, height 0.8 times it. The entry first in
  // view stays first in view.
  void TrackBarChange();
  void GridResize();
  // After confirmation: clears the list of the view (nothing happens when it is empty).
  void ClearLabelClick();
  // After confirmation: removes the item's entry from the list of the view.
  void DeleteItem(THomeMenuItem* item);
  void ItemClick(THomeMenuItem* item);
  void DetailsConnect();
  void DetailsCancel();
  void FillGrid();

  TView View() const { return m_view; }
  // The entries of the list the view shows (shared with the list, not copied).
  const std::vector<TPlaylistEntry>& Entries() const { return *m_entries; }
  // The items that exist: those of the entries in view (FirstItem() onwards), in entry order.
  // The grid has an item only for a cell that can be seen.
  const std::vector<THomeMenuItem*>& Items() const { return m_items; }
  int FirstItem() const { return m_firstItem; }
  // Makes the items of the cells in view and lets the others go.
  void UpdateVisibleItems();
  // Scrolls the list so that the tile's cell shows whole.
  void ScrollIntoView(const kyrn::ui::Control& item);
  // Before Tab (`next`) or Backtab moves the keyboard on from the tile: when it is the last
  // tile that exists (the first) and the list goes on, the next row (the previous) comes into
  // view, so that the keyboard reaches every tile.
  void BringNeighbourRowIntoView(const THomeMenuItem& item, bool next);
  // A tile took the keyboard: it comes wholly into view. Tab from before the grid lands on the
  // first tile that exists and Backtab from after it on the last: the list's first (last) tile
  // takes the keyboard instead when it lies scrolled out of view.
  void TileEntered(THomeMenuItem& item);
  float ItemWidth() const { return m_itemWidth; }
  float ItemHeight() const { return m_itemHeight; }
  const TContentsList& Contents() const { return m_contents; }
  THomeMenuInputForm& InputView() const { return *m_inputView; }
  THomeMenuSettingsForm& SettingsView() const { return *m_settingsView; }
  TDetailsDialogForm& DetailsDialog() const { return *m_detailsDialog; }
  // True while the contents list is downloaded or read.
  bool IsLoading() const { return m_listDownload != nullptr || m_reading; }
  // Why the contents list could not be downloaded (None when it was).
  TDownloadFailure ListFailure() const { return m_listFailure; }
  // The cache folder of the content thumbnails.
  static QString ThumbnailCacheFolder();

  QString DataListFile;
  QString CurrentListURL;
  // The list the link in the place of "All contents" asks for; CurrentListURL when empty.
  QString RetryListURL;
  std::function<void(THomeMenuForm& sender, const QString& address)> OnConnect;
  std::function<void(THomeMenuForm& sender, const QString& address)> OnOpenList;
  std::function<void(THomeMenuForm& sender)> OnListLoaded;
  std::function<void(THomeMenuForm& sender)> OnListFailed;

  kyrn::ui::Control* const BlurLayout;
  kyrn::ui::Rectangle* const LeftRectangle;
  TQ9ImageButton* const AllContentsButton;
  // In the place of "All contents" while the contents list could not be downloaded: asks for it
  // again.
  TLinkLabel* const RetryContentsLabel;
  TQ9ImageButton* const FavoritesButton;
  TQ9ImageButton* const HistoryButton;
  TQ9ImageButton* const ManualInputButton;
  TQ9ImageButton* const SettingsButton;
  kyrn::ui::Control* const RightLayout;
  kyrn::ui::Control* const ListPanel;
  kyrn::ui::Control* const ListDetailsLayout;
  kyrn::ui::Label* const ListItemCountLabel;
  TLinkLabel* const ClearLabel;
  kyrn::ui::TrackBar* const TrackBar;
  kyrn::ui::ScrollBox* const ScrollBox;
  kyrn::ui::Label* const TitleLabel;
  kyrn::ui::Control* const Grid;
  // Stands in the panel in place of the grid when the list shown has no entries.
  kyrn::ui::Label* const EmptyListLabel;

 private:
  void ListDownloadTerminated(TDownloadThread* thread);
  void ListFileRead(int reading, TContentsList contents);
  static TPlaylistEntries NoEntries() { return TContentsList().Entries; }
  void PressViewButton(TView view);
  // The button that opens `view`; null for none.
  TQ9ImageButton* ViewButton(TView view) const;
  // After the busy state: the keyboard back to the control that had it before (see SetBlur).
  void GiveBackFocus();
  // Gives the keyboard to the tile of the entry at `index` of the view, scrolling its row into
  // view; false when the view has no such entry.
  bool FocusTileOf(int index);
  // The entry of the view that `item` shows, by its index in the view's entries.
  int IndexOfItem(const THomeMenuItem* item) const;
  void ShowListView(TView view);
  void LayOutListDetails();
  void ShowEmptyListText();
  void LocalizeToolTips();
  void ClearGrid();
  void DropItem(THomeMenuItem* item);
  THomeMenuItem* MakeItem(const TPlaylistEntry& entry);
  float GridColumnsWidth() const;
  void UpdateTitleAndCount();
  void ShowItemMenu(THomeMenuItem* item);
  TLocaleKyrnList* ListOfView() const;
  QString SiteHost() const;

  TLocaleKyrnList& m_favorites;
  TLocaleKyrnList& m_history;
  TLocalization& m_localization;
  TContentsList m_contents;
  int m_readings = 0;      // files read so far: the last one's result is the one kept
  bool m_reading = false;  // a file is being read
  std::unique_ptr<THomeMenuInputForm> m_inputView;
  std::unique_ptr<THomeMenuSettingsForm> m_settingsView;
  std::unique_ptr<TDetailsDialogForm> m_detailsDialog;
  QPointer<TDownloadThread> m_listDownload;
  TPlaylistEntries m_entries = NoEntries();
  std::unique_ptr<TThumbnailSource> m_source;  // of the entries' thumbnails
  bool m_userEntries = false;
  std::vector<THomeMenuItem*> m_items;
  int m_firstItem = 0;
  bool m_placing = false;
  bool m_droppingItems = false;  // items are being let go (see TileEntered)
  TView m_view = TView::None;
  bool m_hasContents = false;
  bool m_blurred = false;
  QPointer<kyrn::ui::Control> m_focusBeforeBlur;  // had the keyboard when the busy state began
  bool m_detailsOfUserEntry = false;  // the details shown are of a favourites or history entry
  // The tile whose details are shown, and the one whose details connected last (the keyboard
  // goes back to it when the screen is embedded again): its view, entry index and entry id.
  struct TOpenedTile {
    TView View = TView::None;
    int Index = -1;
    QString Id;
  };
  TOpenedTile m_detailsTile;
  TOpenedTile m_connectedTile;
  TDownloadFailure m_listFailure = TDownloadFailure::None;
  float m_itemWidth = 192;
  float m_itemHeight = 144;
  int m_zoomAnchor = -1;     // the entry the last size change kept in view (-1: none)
  double m_zoomOffset = -1;  // and the scroll offset it left
};

}  // namespace velmora
