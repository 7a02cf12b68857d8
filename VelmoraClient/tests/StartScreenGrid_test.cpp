// The start screen's grid of tiles: its arithmetic, the tiles made only for the cells in view,
// the scroll bar, tile sizes and titles, and the keyboard going through tiles in and out of view.
#include "StartScreenFixture.h"

namespace {

TEST_F(StartScreen, GridArithmetic) {
  struct Case {
    float width, itemWidth, itemHeight;
    int items, columns, rows;
    float height, gap;
  };
  const Case cases[] = {
      {450, 100, 80, 7, 4, 2, 160, 10}, {50, 100, 80, 3, 1, 3, 240, 0}, {400, 100, 80, 0, 4, 0, 0, 0},
      {400, 100, 80, 4, 4, 1, 80, 0},   {399, 100, 80, 4, 3, 2, 160, 24.75f},
  };
  for (const Case& c : cases) {
    const TGridSize size = ComputeGridSize(c.width, c.itemWidth, c.itemHeight, c.items);
    EXPECT_EQ(size.Columns, c.columns) << c.width << " " << c.items;
    EXPECT_EQ(size.Rows, c.rows) << c.width << " " << c.items;
    EXPECT_FLOAT_EQ(size.Height, c.height) << c.width << " " << c.items;
    EXPECT_FLOAT_EQ(size.Gap, c.gap) << c.width << " " << c.items;
  }

  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  EXPECT_FLOAT_EQ(screen.ItemWidth(), 192);  // the design size until the bar moves
  EXPECT_FLOAT_EQ(screen.ItemHeight(), 144);
  screen.TrackBar->setValue(150);
  EXPECT_FLOAT_EQ(screen.ItemWidth(), 150);
  EXPECT_FLOAT_EQ(screen.ItemHeight(), 120);
  Render();
  const TGridSize expected = ComputeGridSize(screen.Grid->width(), 150, 120, 6);
  EXPECT_FLOAT_EQ(screen.Grid->height(), expected.Height);
}

// A long list: the entries are read once, the grid is as tall as all of them, and items exist
// only for the cells in view, wherever the box is scrolled and whatever the tile size.
TEST_F(StartScreen, TheGridHasItemsOnlyForTheCellsInView) {
  constexpr int kCount = 2500;
  ContentSite site(ContentsXml("Long", ManyEntries(kCount)));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  Render();
  EXPECT_EQ(screen.ListItemCountLabel->text(), "2500 contents");
  ASSERT_EQ(screen.Entries().size(), size_t(kCount));
  for (int tile : {192, 64, 400}) {
    screen.TrackBar->setValue(tile);
    screen.ScrollBox->setScrollOffset({0, 0});
    Render();
    const TGridSize size = ComputeGridSize(float(screen.ScrollBox->viewportSize().width()), screen.ItemWidth(),
                                           screen.ItemHeight(), kCount);
    EXPECT_FLOAT_EQ(screen.Grid->height(), size.Height) << tile;
    ASSERT_FALSE(screen.Items().empty()) << tile;
    EXPECT_LE(screen.Items().size(), CellsInView(screen)) << tile;
    EXPECT_EQ(screen.FirstItem(), 0) << tile;
    ExpectItemsInView(screen);

    for (double y : {1234.0, 1e9}) {  // the middle, then the end
      screen.ScrollBox->setScrollOffset({0, y});
      Render();
      EXPECT_LE(screen.Items().size(), CellsInView(screen)) << tile << " " << y;
      ExpectItemsInView(screen);
    }
    EXPECT_EQ(screen.Items().back()->Entry().Id, QString("e%1").arg(kCount - 1)) << tile;
  }
  // Another view and back: the list opens at its top again.
  screen.FavoritesButtonClick();
  EXPECT_TRUE(screen.Items().empty());
  screen.AllContentsButtonClick();
  Render();
  EXPECT_EQ(screen.ScrollBox->scrollOffset(), QPointF(0, 0));
  EXPECT_EQ(screen.Items().front()->Entry().Id, "e0");
}

// The grid takes the box's width less the vertical bar's: no horizontal bar comes with the
// vertical one, and the vertical thumb stands where the list is.
TEST_F(StartScreen, OnlyTheVerticalScrollBarShowsAndItsThumbFollowsTheList) {
  ContentSite site(ContentsXml("Sixty", ManyEntries(60)));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  for (QSize window : {QSize(796, 500), QSize(1200, 700)}) {
    m_view.resize(window);
    Render();
    QScrollBar* vertical = screen.ScrollBox->verticalScrollBar();
    EXPECT_TRUE(screen.ScrollBox->verticalBarShown());
    EXPECT_FALSE(screen.ScrollBox->horizontalBarShown());
    EXPECT_EQ(screen.ScrollBox->scrollRange().width(), 0);
    EXPECT_EQ(screen.ScrollBox->viewportSize().height(), screen.ScrollBox->height());
    EXPECT_EQ(vertical->value(), 0);
    ExpectItemsInView(screen);

    screen.ScrollBox->setScrollOffset({0, 1e9});
    Render();
    EXPECT_EQ(vertical->value(), vertical->maximum());
    EXPECT_GT(vertical->maximum(), 0);
    // Another view and back: the top of the list and the thumb at the top.
    screen.HistoryButtonClick();
    screen.AllContentsButtonClick();
    Render();
    EXPECT_EQ(vertical->value(), 0);
    EXPECT_EQ(screen.ScrollBox->scrollOffset().y(), 0);
  }
}

// The entry count and "Clear" stand one after the other, the count as wide as its text, in
// whatever view the screen opens and after every change of view.
TEST_F(StartScreen, TheCountAndTheClearLabelNeverOverlap) {
  const auto expectLaidOut = [](THomeMenuForm& screen, const char* when) {
    kyrn::ui::Label* count = screen.ListItemCountLabel;
    EXPECT_NEAR(count->width(), count->measureText(1e6f).width(), 1) << when;
    if (screen.ClearLabel->isVisible()) {
      EXPECT_GE(screen.ClearLabel->left(), count->left() + count->width() + 16 - 0.5) << when;
    }
  };
  for (const QByteArray& body : {ContentsXml("Empty", {}), QByteArray("no list at all <"), ContentsXml("Demo", kDemo)}) {
    ContentSite site(body);
    THomeMenuForm& screen = OpenScreen(site.ListAddress());
    Render();
    expectLaidOut(screen, "opened");
    m_favorites->Add({"1", "One", "", "", "", ""});
    screen.FavoritesButtonClick();
    Render();
    expectLaidOut(screen, "favourites");
    screen.HistoryButtonClick();
    Render();
    expectLaidOut(screen, "history");
    m_favorites->Clear();
  }
}

// The keyboard goes round the list as it shows: after the view buttons every tile in its rows,
// the list scrolling to each one (to the tiles that did not exist yet too), then the bar below
// the list; Backtab goes back the same way.
TEST_F(StartScreen, TabGoesThroughEveryTileInTheirRowsThenTheBarBelow) {
  constexpr int kCount = 30;
  ContentSite site(ContentsXml("Thirty", ManyEntries(kCount)));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  m_view.activateWindow();
  Render();
  ASSERT_LT(screen.Items().size(), size_t(kCount)) << "the list is longer than the box shows";
  const auto focusedName = [&] {
    kyrn::ui::Control* focused = m_view.root()->focusedControl();
    if (auto* item = dynamic_cast<THomeMenuItem*>(focused)) {
      // A tile with the keyboard shows whole in the box.
      const QRectF box = SceneRect(screen.ScrollBox);
      const QRectF tile = SceneRect(item);
      EXPECT_GE(tile.top(), box.top() - 0.5) << item->Entry().Id.toStdString();
      EXPECT_LE(tile.bottom(), box.top() + screen.ScrollBox->viewportSize().height() + 0.5)
          << item->Entry().Id.toStdString();
      return item->Entry().Id;
    }
    return focused != nullptr ? focused->name() : QString("(none)");
  };
  QStringList expected;
  for (int i = 0; i < kCount; ++i) expected << QString("e%1").arg(i);
  // Clear is no stop under the contents list, which cannot be cleared.
  expected << "TrackBar" << "AllContentsButton";
  const auto walk = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QStringList reached;
    for (int i = 0; i < expected.size(); ++i) {
      QApplication::processEvents();
      QKeyEvent down(QEvent::KeyPress, key, modifiers);
      QApplication::sendEvent(m_view.controlScene(), &down);
      QKeyEvent up(QEvent::KeyRelease, key, modifiers);
      QApplication::sendEvent(m_view.controlScene(), &up);
      Render();
      reached << focusedName();
    }
    return reached;
  };
  screen.SettingsButton->setInputFocus();
  EXPECT_EQ(walk(Qt::Key_Tab, Qt::NoModifier), expected);
  // Back from the first view button: the slider, the tiles in reverse (the list scrolling up to
  // each), the view buttons.
  QStringList back = expected;
  back.removeLast();
  std::reverse(back.begin(), back.end());
  back << "SettingsButton";
  // (A Backtab as some keyboards send it, without the Shift modifier.)
  EXPECT_EQ(walk(Qt::Key_Backtab, Qt::NoModifier), back);
}

// At the size slider's minimum a tile still shows its whole title on a line and a picture.
TEST_F(StartScreen, AtTheSmallestTileSizeTitleAndPictureStayReadable) {
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  screen.TrackBar->setValue(screen.TrackBar->minimum());
  Render();
  for (THomeMenuItem* item : screen.Items()) {
    SCOPED_TRACE(item->Entry().Title.toStdString());
    EXPECT_GE(item->Picture->height(), 48);
    EXPECT_LE(item->TitleText->measureText(10000).width(), item->TitleText->width());
  }
}

// A tile shows its title whole when it fits, else cut with "…" and the whole title as the
// tile's tooltip, at every tile size.
TEST_F(StartScreen, ATileTitleTooWideEndsInAnEllipsisAndShowsWholeAsATooltip) {
  const QString longTitle = "The harbour, its cranes, quays and ferry terminal at the end of a long day";
  ContentSite site(ContentsXml("Demo", {{"long", longTitle, "", ""}, {"short", "Park", "", ""}}));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  for (float tile : {screen.TrackBar->minimum(), 200.0f, screen.TrackBar->maximum()}) {
    screen.TrackBar->setValue(tile);
    Render();
    ASSERT_EQ(screen.Items().size(), 2u) << tile;
    for (THomeMenuItem* item : screen.Items()) {
      SCOPED_TRACE(QString("%1 at %2").arg(item->Entry().Title).arg(tile).toStdString());
      kyrn::ui::Label* title = item->TitleText;
      EXPECT_LE(title->measureText(1e6f).width(), title->width());
      const bool fits = QFontMetricsF(title->effectiveFont()).horizontalAdvance(item->Entry().Title) <= title->width();
      EXPECT_EQ(title->text(), fits ? item->Entry().Title : title->text());
      EXPECT_EQ(title->text().endsWith(QChar(0x2026)), !fits);
      EXPECT_EQ(item->toolTip(), fits ? QString() : item->Entry().Title);
    }
    EXPECT_FALSE(screen.Items()[0]->toolTip().isEmpty()) << tile;  // too long for any tile size
    EXPECT_TRUE(screen.Items()[1]->toolTip().isEmpty()) << tile;
  }
  // The pointer resting on the tile shows the tooltip; on the size bar, what the bar does.
  EXPECT_EQ(ToolTipAt(screen.Items()[0]), longTitle);
  EXPECT_EQ(ToolTipAt(screen.TrackBar), "Tile size");
  m_localization->SetLanguage("fr");
  screen.Relocalize();
  EXPECT_EQ(ToolTipAt(screen.TrackBar), "Taille des vignettes");
}

// "Clear" is reached by Tab like the buttons, shows its focus frame there, and Return or Space
// on it clears after confirmation; on an empty list it is disabled, is passed over by Tab and
// asks nothing.
TEST_F(StartScreen, TabReachesClearWhichIsDisabledOnAnEmptyList) {
  m_view.activateWindow();
  for (const char* id : {"1", "2"}) m_favorites->Add({id, QString("Favourite %1").arg(id), "", "", "", ""});
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  screen.FavoritesButtonClick();
  const auto tabToClear = [&] {
    screen.SettingsButton->setInputFocus();
    for (int i = 0; i < 4 && !screen.ClearLabel->hasFocus(); ++i) Press(Qt::Key_Tab);
    return screen.ClearLabel->hasFocus();
  };
  const QRect area = SceneRect(screen.ClearLabel).toAlignedRect().adjusted(-2, -2, 2, 2);
  const QImage unfocused = Render().copy(area);
  ASSERT_TRUE(tabToClear());
  EXPECT_TRUE(screen.ClearLabel->showsFocusFrame());
  EXPECT_NE(Render().copy(area), unfocused);

  m_sink.Answer = false;
  Press(Qt::Key_Return, "\r");
  EXPECT_EQ(m_sink.Keys, QStringList{"UserListClearConfirmString"});
  EXPECT_EQ(m_favorites->Count(), 2);
  m_sink.Answer = true;
  Press(Qt::Key_Space, " ");
  EXPECT_EQ(m_favorites->Count(), 0);
  EXPECT_EQ(m_sink.Keys.size(), 2);
  EXPECT_TRUE(screen.FavoritesButton->hasFocus());

  EXPECT_FALSE(screen.ClearLabel->isEnabled());
  EXPECT_FALSE(tabToClear());
  screen.ClearLabelClick();
  EXPECT_EQ(m_sink.Keys.size(), 2);  // nothing asked
  m_favorites->Add({"3", "Favourite 3", "", "", "", ""});
  screen.FavoritesButtonClick();
  EXPECT_TRUE(screen.ClearLabel->isEnabled());
}

// Tab goes round the start screen: from its last tile to the tile-size slider below the list,
// from there to the first view button, and Backtab from there back to the slider and the last
// tile.
TEST_F(StartScreen, TabGoesRoundFromTheLastTileToTheFirstViewButtonAndBack) {
  m_view.activateWindow();
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  ASSERT_FALSE(screen.Items().empty());
  THomeMenuItem* last = screen.Items().back();
  last->setInputFocus();
  Press(Qt::Key_Tab);
  EXPECT_TRUE(screen.TrackBar->hasFocus());
  Press(Qt::Key_Tab);
  EXPECT_TRUE(screen.AllContentsButton->hasFocus());
  Press(Qt::Key_Backtab);
  EXPECT_TRUE(screen.TrackBar->hasFocus());
  Press(Qt::Key_Backtab);
  EXPECT_TRUE(last->hasFocus());
}

// Tab from the view buttons into a list scrolled down lands on its first tile, and Backtab from
// the bar below a list at its top on its last one: the tiles out of view are not skipped.
TEST_F(StartScreen, TabFromOutsideTheGridReachesTheTilesOutOfView) {
  constexpr int kCount = 30;
  ContentSite site(ContentsXml("Thirty", ManyEntries(kCount)));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  m_view.activateWindow();
  Render();
  ASSERT_LT(screen.Items().size(), size_t(kCount)) << "the list is longer than the box shows";
  ASSERT_EQ(screen.FirstItem(), 0);
  screen.TrackBar->setInputFocus();
  Press(Qt::Key_Backtab);
  Render();
  EXPECT_EQ(FocusedTileOf(screen, m_view.root()->focusedControl()), "e29");
  Press(Qt::Key_Backtab);
  Render();
  EXPECT_EQ(FocusedTileOf(screen, m_view.root()->focusedControl()), "e28");

  ASSERT_GT(screen.FirstItem(), 0);
  screen.SettingsButton->setInputFocus();
  Press(Qt::Key_Tab);
  Render();
  EXPECT_EQ(FocusedTileOf(screen, m_view.root()->focusedControl()), "e0");
  Press(Qt::Key_Tab);
  Render();
  EXPECT_EQ(FocusedTileOf(screen, m_view.root()->focusedControl()), "e1");
}

// After a session the keyboard is back on the tile whose details connected, scrolled into view
// when it was out of it, as long as the view opened still shows its entry; else it is on the
// view's button as before.
TEST_F(StartScreen, AfterASessionTheKeyboardIsBackOnTheTileThatWasOpened) {
  constexpr int kCount = 30;
  m_history->Add({"e29", "Visited", "", "", "", ""});
  ContentSite site(ContentsXml("Thirty", ManyEntries(kCount)));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  screen.OnOpenList = [](THomeMenuForm&, const QString&) {};
  screen.OnConnect = [](THomeMenuForm&, const QString&) {};
  m_view.activateWindow();
  // What the main window does around a session: the screen busy while the servers are tried,
  // taken out of the window while the session runs, embedded again after it.
  const auto connectAndLeave = [&](THomeMenuItem* item) {
    screen.ItemClick(item);
    screen.DetailsDialog().ConnectButton->click();
    screen.SetBlur(true);
    screen.Detach();
    screen.SetBlur(false);
    screen.Embed(m_view.root());
    Render();
    return FocusedTileOf(screen, m_view.root()->focusedControl());
  };
  Render();
  screen.ScrollBox->setScrollOffset({0, 1e6});  // to the end of the list
  Render();
  ASSERT_GT(screen.FirstItem(), 0);
  EXPECT_EQ(connectAndLeave(screen.Items().back()), "e29");
  EXPECT_GT(screen.FirstItem(), 0);
  const QString second = screen.Items()[1]->Entry().Id;
  EXPECT_EQ(connectAndLeave(screen.Items()[1]), second);

  // Opened from the history, which the contents view that comes back does not show.
  screen.HistoryButtonClick();
  EXPECT_EQ(connectAndLeave(screen.Items().front()), "(none)");
  EXPECT_TRUE(screen.AllContentsButton->hasFocus());
}

// The grid's columns spread over the panel's whole width: the width they leave is shared out
// evenly before, between and after them, at the design size and at the demo's sizes.
TEST_F(StartScreen, TheColumnsSpreadOverTheWholeWidth) {
  ContentSite site(ContentsXml("Sixty", ManyEntries(60)));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  for (QSize window : {QSize(796, 500), QSize(800, 560), QSize(1200, 760)}) {
    m_view.resize(window);
    for (float tile : {200.0f, 150.0f}) {
      SCOPED_TRACE(QString("%1 wide, tiles of %2").arg(window.width()).arg(tile).toStdString());
      screen.TrackBar->setValue(tile);
      screen.ScrollBox->setScrollOffset({0, 0});
      Render();
      const TGridSize size = ComputeGridSize(float(screen.ScrollBox->viewportSize().width()), screen.ItemWidth(),
                                             screen.ItemHeight(), 60);
      ASSERT_GE(screen.Items().size(), size_t(size.Columns));
      // Each item lies 8 inside its cell; the spaces between cells, the first and the last.
      std::vector<float> spaces;
      float right = 0;
      for (int column = 0; column < size.Columns; ++column) {
        const THomeMenuItem* item = screen.Items()[size_t(column)];
        spaces.push_back(item->left() - 8 - right);
        right = item->left() + item->width() + 8;
      }
      spaces.push_back(float(screen.ScrollBox->viewportSize().width()) - screen.Grid->left() - right);
      for (float space : spaces) EXPECT_NEAR(space, spaces.front(), 1);
      ExpectItemsInView(screen);
    }
  }
}

// A change of the tile size keeps the entry first in view in view, its row at the top, also
// through a run of changes that change the columns (as dragging the bar does).
TEST_F(StartScreen, ZoomingKeepsTheFirstEntryInView) {
  ContentSite site(ContentsXml("Five hundred", ManyEntries(500)));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  Render();
  const TGridSize start = ComputeGridSize(float(screen.ScrollBox->viewportSize().width()), screen.ItemWidth(),
                                          screen.ItemHeight(), 500);
  ASSERT_EQ(start.Columns, 2);
  screen.ScrollBox->setScrollOffset({0, screen.Grid->top() + 35 * screen.ItemHeight()});
  Render();
  const QString first = "e70";  // the first of its row in two columns, not in three or four
  for (float tile : {screen.TrackBar->minimum(), screen.TrackBar->maximum(), 250.0f, 170.0f, 140.0f, 200.0f}) {
    SCOPED_TRACE(tile);
    screen.TrackBar->setValue(tile);
    Render();
    ExpectItemsInView(screen);
    const float top = float(screen.ScrollBox->scrollOffset().y());
    const auto found = std::find_if(screen.Items().begin(), screen.Items().end(),
                                    [&](const THomeMenuItem* item) { return item->Entry().Id == first; });
    ASSERT_NE(found, screen.Items().end());
    EXPECT_NEAR(screen.Grid->top() + (*found)->top() - 8, top, 1);  // its row begins at the top
  }
  // Scrolled by hand, the entry first in view then is the one kept: e20 in two columns.
  ASSERT_EQ(ComputeGridSize(screen.Grid->width(), screen.ItemWidth(), 0, 1).Columns, 2);
  screen.ScrollBox->setScrollOffset({0, screen.Grid->top() + 10 * screen.ItemHeight()});
  Render();
  screen.TrackBar->setValue(screen.TrackBar->maximum());  // one column
  Render();
  EXPECT_NEAR(screen.ScrollBox->scrollOffset().y(), screen.Grid->top() + 20 * screen.ItemHeight(), 1);
}

}  // namespace
