// The start screen's views and dialogs: the busy state, the user lists' clear and delete, the
// details dialog, the manual-input and settings views, counts in the language, and one showcase
// render with demo contents.
#include "StartScreenFixture.h"

namespace {

// The wait screen over the busy start screen: while its indicator turns, the start screen's
// blur is worked out once, not at every frame, and neither the indicator nor anything it sits
// in carries an effect that its repaints would have worked out again.
TEST_F(StartScreen, TheTurningIndicatorRepaintsAloneOverTheBusyScreen) {
  ContentSite site(ContentsXml("Plain", ManyEntries(12)));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  Render();
  TWaitForm wait;
  screen.SetBlur(true);
  wait.ShowIn(m_view.root());
  for (QGraphicsItem* item = wait.AniIndicator1; item != nullptr; item = item->parentItem())
    EXPECT_EQ(item->graphicsEffect(), nullptr);
  const auto* blur = dynamic_cast<const TStillEffect*>(screen.BlurLayout->graphicsEffect());
  ASSERT_NE(blur, nullptr);
  // Painted until the screen has settled under its blur, then for four frames more.
  const auto paintFrames = [&](size_t count) {
    std::set<int> frames;
    return SpinUntil([&] {
      m_view.viewport()->repaint();
      frames.insert(wait.AniIndicator1->frame());
      return frames.size() >= count;
    });
  };
  ASSERT_TRUE(paintFrames(2));
  const int settled = blur->Renderings();
  EXPECT_GE(settled, 1);
  ASSERT_TRUE(paintFrames(4));
  EXPECT_EQ(blur->Renderings(), settled);
  wait.HideLayout();
  screen.SetBlur(false);
  EXPECT_EQ(screen.BlurLayout->graphicsEffect(), nullptr);
}

TEST(StillEffect, CoversTheWholePictureOfAScaledWindow) {
  // The blurred backdrop of a window on a screen scaled by 2 (its picture at a device pixel
  // ratio of 2): the effect's result covers the whole picture, not its top left quarter.
  for (const qreal ratio : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE(ratio);
    QImage picture(300, 200, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    picture.setDevicePixelRatio(ratio);
    const QImage result = ApplyGraphicsEffect(picture, new QGraphicsBlurEffect);
    ASSERT_EQ(result.size(), picture.size());
    for (const QPoint at : {QPoint(150, 100), QPoint(280, 180), QPoint(20, 180), QPoint(280, 20)})
      EXPECT_GT(qAlpha(result.pixel(at)), 200) << at.x() << "," << at.y();
  }
}

TEST_F(StartScreen, ClearAndDeleteWorkOnTheUserListsAfterConfirmation) {
  const QString folder = GetAppDataPath("/Thumbnails/User/History");
  QStringList thumbnails;
  for (const char* id : {"10.0.0.1", "42", "43"}) {
    const QString file = folder + "/" + id + ".png";
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(CaptionedPng(Qt::darkGreen));
    thumbnails << file;
    m_history->Add({id, QString("Session %1").arg(id), file, "", "", "2026-12-14"});
  }
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  screen.HistoryButtonClick();
  EXPECT_EQ(screen.TitleLabel->text(), "History");
  ASSERT_EQ(screen.Items().size(), 3u);
  Render();
  EXPECT_FALSE(screen.Items()[0]->Thumbnail().isNull());

  m_sink.Answer = false;
  screen.ClearLabelClick();
  screen.DeleteItem(screen.Items()[1]);
  EXPECT_EQ(m_history->Count(), 3);
  EXPECT_EQ(m_sink.Keys, (QStringList{"UserListClearConfirmString", "UserListDeleteConfirmString"}));

  m_sink.Answer = true;
  screen.DeleteItem(screen.Items()[1]);
  EXPECT_EQ(Titles(screen), (QStringList{"Session 10.0.0.1", "Session 43"}));
  m_history->Flush();
  EXPECT_FALSE(QFile::exists(thumbnails[1]));
  screen.ClearLabelClick();
  EXPECT_TRUE(screen.Items().empty());
  EXPECT_EQ(m_history->Count(), 0);
  m_history->Flush();
  for (const QString& file : thumbnails) EXPECT_FALSE(QFile::exists(file));
}

TEST_F(StartScreen, ItemsShowTheirDetailsOverTheBlurredScreenAndConnect) {
  m_history->Add({"10.0.0.7:6000", "Direct", "", "", "", ""});
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  QStringList connects, lists;
  screen.OnConnect = [&](THomeMenuForm&, const QString& address) { connects << address; };
  screen.OnOpenList = [&](THomeMenuForm&, const QString& address) { lists << address; };
  ASSERT_TRUE(WaitForThumbnails());

  screen.ItemClick(screen.Items()[1]);
  EXPECT_TRUE(screen.IsBlurred());
  EXPECT_FALSE(screen.BlurLayout->isEnabled());
  TDetailsDialogForm& details = screen.DetailsDialog();
  EXPECT_EQ(details.MainLayout->parentControl(), screen.MainLayout);
  EXPECT_EQ(details.TitleLabel->text(), "Harbour");
  EXPECT_EQ(details.TitleLabel->toolTip(), QString()) << "a title shown whole has no tooltip";
  EXPECT_EQ(details.MainTextLabel->text(),
            "Cranes, quays and the ferry terminal.\n\nPublished: 2026-12-01\n\nCopyright: (c) Velmora");
  EXPECT_EQ(details.Image->bitmap(), screen.Items()[1]->Thumbnail());
  details.ConnectButton->click();
  EXPECT_FALSE(screen.IsBlurred());
  EXPECT_FALSE(details.IsShown());
  EXPECT_EQ(lists, QStringList{QString("kyrnlist://127.0.0.1:%1/contents/api.php?cmd=getservers&id=harbour")
                                   .arg(site.Server().Port())});

  // An entry of a session joined by its address connects to that server again.
  screen.HistoryButtonClick();
  screen.ItemClick(screen.Items()[0]);
  details.CancelButton->click();
  EXPECT_FALSE(screen.IsBlurred());
  EXPECT_TRUE(connects.isEmpty());
  screen.ItemClick(screen.Items()[0]);
  details.ConnectButton->click();
  EXPECT_EQ(connects, QStringList{"kyrn://10.0.0.7:6000"});

  // Empty date and copyright still show both key texts, each followed by a blank.
  details.SetDescription("Text");
  details.SetDate("");
  details.SetCopyright("");
  EXPECT_EQ(details.ComposeMainText(), "Text\n\nPublished: \n\nCopyright: ");
  m_localization->SetLanguage("fr");
  EXPECT_EQ(details.ComposeMainText(), QString::fromUtf8("Text\n\nPublié le : \n\nDroits d'auteur : "));
}

// The keyboard alone reaches every view, opens an item's details and closes them again.
TEST_F(StartScreen, TheKeyboardChoosesViewsOpensDetailsAndCancelsThem) {
  m_view.activateWindow();
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  screen.HistoryButton->setInputFocus();
  Press(Qt::Key_Space, " ");
  EXPECT_EQ(screen.View(), THomeMenuForm::TView::History);
  screen.ManualInputButton->setInputFocus();
  Press(Qt::Key_Return, "\r");
  EXPECT_EQ(screen.View(), THomeMenuForm::TView::ManualInput);
  EXPECT_TRUE(screen.InputView().KyrnURLEdit->lineEdit()->hasFocus());

  screen.AllContentsButtonClick();
  screen.Items()[2]->setInputFocus();
  Press(Qt::Key_Return, "\r");
  EXPECT_TRUE(screen.DetailsDialog().IsShown());
  EXPECT_EQ(screen.DetailsDialog().TitleLabel->text(), "Airport");
  Press(Qt::Key_Escape);
  EXPECT_FALSE(screen.DetailsDialog().IsShown());
  EXPECT_FALSE(screen.IsBlurred());
}

TEST_F(StartScreen, TheManualInputViewTellsServersFromListsAndRefusesOtherAddresses) {
  THomeMenuInputForm input;
  QStringList raised;
  input.OnConnect = [&](THomeMenuInputForm&, const QString& a) { raised << "connect " + a; };
  input.OnOpenList = [&](THomeMenuInputForm&, const QString& a) { raised << "list " + a; };
  struct Case {
    const char* text;
    bool enabled;
    const char* outcome;  // what is raised, or the message key
  };
  const Case cases[] = {
      {"ky", false, "UnknownProtocol"},
      {"kyr", true, "UnknownProtocol"},
      {"KYRN://10.0.0.1", true, "connect KYRN://10.0.0.1"},
      {"kyrnlist://site/x", true, "list kyrnlist://site/x"},
      {"http://site/x", true, "UnknownProtocol"},
  };
  for (const Case& c : cases) {
    raised.clear();
    m_sink.Keys.clear();
    input.KyrnURLEdit->setText(c.text);
    EXPECT_EQ(input.ConnectButton->isEnabled(), c.enabled) << c.text;
    // Return acts like the button, also while the button is disabled.
    emit input.KyrnURLEdit->lineEdit()->returnPressed();
    EXPECT_EQ(raised.value(0, m_sink.Keys.value(0)), c.outcome) << c.text;
    EXPECT_EQ(input.KyrnURLEdit->text(), c.text);
  }
}

TEST_F(StartScreen, TheSettingsViewStoresWhatIsTypedAndSavesWhenLeft) {
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  screen.SettingsButtonClick();
  THomeMenuSettingsForm& settings = screen.SettingsView();
  ASSERT_TRUE(settings.IsShown());
  EXPECT_FALSE(screen.ListDetailsLayout->isVisible());
  EXPECT_EQ(settings.SettingsTitleLabel->text(), "Settings");

  struct Case {
    const char* typed;
    const char* stored;
  };
  const Case cases[] = {
      {"KyrnList://site/list", "KyrnList://site/list"},
      {"site", "kyrnlist://site"},
      {"sit", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    settings.ContentsListEdit->setText(c.typed);
    EXPECT_EQ(m_settings->ContentsListURL, c.stored) << c.typed;
  }
  settings.AuthorNameEdit->setText("Ada");
  EXPECT_EQ(m_settings->AuthorName, "Ada");

  // Choosing a language switches the screen at once and stores its code.
  const int french = settings.LanguageComboBox->indexOf(QString::fromUtf8("Français"));
  ASSERT_GE(french, 0);
  int relocalised = 0;
  m_localization->OnLanguageChange = [&] {
    ++relocalised;
    screen.Relocalize();
  };
  settings.LanguageComboBox->setItemIndex(french);
  EXPECT_EQ(relocalised, 1);
  EXPECT_EQ(m_settings->Language, "fr");
  EXPECT_EQ(screen.FavoritesButton->text(), "Favoris");
  EXPECT_EQ(settings.SettingsTitleLabel->text(), QString::fromUtf8("Paramètres"));

  // Leaving the view writes user.conf.
  screen.FavoritesButtonClick();
  EXPECT_FALSE(settings.IsShown());
  EXPECT_EQ(TVelmoraSettings(GetAppDataPath("/user.conf")).Language, "fr");
  EXPECT_EQ(TVelmoraSettings(GetAppDataPath("/user.conf")).AuthorName, "Ada");

  // The defaults: no author name, no list, English selected; the view stays where it is.
  screen.SettingsButtonClick();
  settings.DefaultSettingsButton->click();
  EXPECT_TRUE(settings.IsShown());
  EXPECT_EQ(settings.AuthorNameEdit->text(), "");
  EXPECT_EQ(settings.ContentsListEdit->text(), "");
  EXPECT_EQ(settings.LanguageComboBox->selectedText(), "English");
  m_localization->OnLanguageChange = nullptr;
}

// With the mouse alone at the design size and larger: the hint, the address field and the
// Connect button lie inside the white panel, the field has the keyboard focus whenever the view
// opens, and the button connects.
TEST_F(StartScreen, TheManualInputViewFitsItsPanelAndTheFieldHasTheFocusWhenItOpens) {
  m_view.activateWindow();
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  THomeMenuInputForm& input = screen.InputView();
  for (const QSize size : {QSize(796, 500), QSize(1200, 700), QSize(1920, 1080)}) {
    SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    m_view.resize(size);
    ClickWithMouse(screen.ManualInputButton);
    ASSERT_EQ(screen.View(), THomeMenuForm::TView::ManualInput);
    Render();
    const QRectF panel = SceneRect(screen.ListPanel);
    for (kyrn::ui::Control* control : std::initializer_list<kyrn::ui::Control*>{
             input.InputURLLabel, input.KyrnURLEdit, input.ConnectButton}) {
      const QRectF rect = SceneRect(control);
      EXPECT_TRUE(panel.contains(rect)) << control->name().toStdString();
      EXPECT_GT(rect.width(), 100) << control->name().toStdString();
    }
    EXPECT_LE(SceneRect(input.KyrnURLEdit).right(), SceneRect(input.ConnectButton).left());
    EXPECT_TRUE(input.KyrnURLEdit->lineEdit()->hasFocus());
    // Another view and back: the field has the focus again.
    ClickWithMouse(screen.HistoryButton);
    EXPECT_FALSE(input.KyrnURLEdit->lineEdit()->hasFocus());
    ClickWithMouse(screen.ManualInputButton);
    EXPECT_TRUE(input.KyrnURLEdit->lineEdit()->hasFocus());
  }
  QStringList lists;
  screen.OnOpenList = [&](THomeMenuForm&, const QString& address) { lists << address; };
  input.KyrnURLEdit->setText("kyrnlist://site/x");
  ClickWithMouse(input.ConnectButton);
  EXPECT_EQ(lists, QStringList{"kyrnlist://site/x"});
}

// At the window's smallest size, in French: the manual input's hint shows whole (over two lines)
// above the field, and the settings' labels, fields and button lie inside the panel, each label
// whole and clear of its field.
TEST_F(StartScreen, AtTheSmallestWindowInFrenchTheViewsFitTheirPanel) {
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  m_localization->SetLanguage("fr");
  screen.Relocalize();
  // The main window at its minimum, less its frame-free border: the start screen fills it.
  for (const QSize size : {QSize(640, 420), QSize(796, 500)}) {
    SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    m_view.resize(size);
    screen.ManualInputButtonClick();
    Render();
    const QRectF panel = SceneRect(screen.ListPanel);
    THomeMenuInputForm& input = screen.InputView();
    const QRectF hint = SceneRect(input.InputURLLabel);
    EXPECT_TRUE(panel.contains(hint));
    const QRectF needed = input.InputURLLabel->textBounds(input.InputURLLabel->rect());
    EXPECT_LE(needed.height(), hint.height() + 0.5) << "the hint is cut";
    EXPECT_LE(hint.bottom(), SceneRect(input.KyrnURLEdit).top());
    EXPECT_TRUE(panel.contains(SceneRect(input.KyrnURLEdit)));
    EXPECT_TRUE(panel.contains(SceneRect(input.ConnectButton)));

    screen.SettingsButtonClick();
    Render();
    THomeMenuSettingsForm& settings = screen.SettingsView();
    const std::pair<kyrn::ui::Label*, kyrn::ui::Control*> rows[] = {
        {settings.LanguageLabel, settings.LanguageComboBox},
        {settings.AuthornameLabel, settings.AuthorNameEdit},
        {settings.ContentListLabel, settings.ContentsListEdit}};
    for (const auto& [label, field] : rows) {
      SCOPED_TRACE(label->text().toStdString());
      EXPECT_TRUE(panel.contains(SceneRect(label)));
      EXPECT_TRUE(panel.contains(SceneRect(field)));
      EXPECT_GE(field->width(), 150);
      EXPECT_LE(label->textBounds(QRectF(0, 0, 1e6, label->height())).width(), label->width() + 0.5) << "cut";
      EXPECT_FALSE(SceneRect(label).intersects(SceneRect(field)));
    }
    const QRectF button = SceneRect(settings.DefaultSettingsButton);
    EXPECT_TRUE(panel.contains(button));
    EXPECT_GE(button.width(), QFontMetricsF(settings.DefaultSettingsButton->effectiveFont())
                                  .horizontalAdvance(settings.DefaultSettingsButton->text()));
  }
}

// A long title stays on one line inside the dialog, elided; a long description scrolls, and
// its date and copyright lines can be scrolled to and are not cut.
TEST_F(StartScreen, TheDetailsDialogKeepsALongTitleInsideAndScrollsALongDescription) {
  const QString title = QString("A very long title of a content ").repeated(10);
  const QString description = QString("Line after line of a long description of the content. ").repeated(80);
  ContentSite site(ContentsXml("Demo", {{"long", title, "", description}}));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  TDetailsDialogForm& details = screen.DetailsDialog();
  const struct {
    QSize size;
    bool scrolls;  // the text is higher than the box
  } cases[] = {{{796, 500}, true}, {{1200, 700}, false}};
  for (const auto& [size, scrolls] : cases) {
    SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    m_view.resize(size);
    screen.ItemClick(screen.Items()[0]);
    Render();
    const QRectF panel = SceneRect(details.MainPanel);
    const QRectF titleRect = SceneRect(details.TitleLabel);
    EXPECT_TRUE(panel.contains(titleRect));
    EXPECT_EQ(details.Title(), screen.Items()[0]->Entry().Title);
    EXPECT_GT(details.Title().size(), 100);
    EXPECT_TRUE(details.TitleLabel->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(details.TitleLabel->toolTip(), details.Title()) << "the cut title reads whole as a tooltip";
    EXPECT_LE(details.TitleLabel->measureText(10000).width(), titleRect.width());

    // The whole text is measured into the label, and the box scrolls to its end.
    kyrn::ui::Label* text = details.MainTextLabel;
    EXPECT_TRUE(text->text().endsWith("Copyright: (c) Velmora"));
    EXPECT_GE(text->height(), text->measureText(text->width()).height() - 1);
    EXPECT_EQ(details.VertScrollBox->scrollRange().height() > 0, scrolls);
    details.VertScrollBox->setScrollOffset({0, details.VertScrollBox->scrollRange().height()});
    Render();
    const QRectF box = SceneRect(details.VertScrollBox);
    EXPECT_LE(SceneRect(text).bottom(), box.bottom() + 1);
    EXPECT_GT(SceneRect(text).bottom(), box.top());
    details.CancelButton->click();
  }
}

// The details dialog is a panel the size of what it shows, centred in the window, not a sheet
// over the whole window: the text and the picture fill it down to the line above the buttons,
// and the buttons are as high as the style makes push buttons. At the sizes of a desktop window
// and in both languages.
TEST_F(StartScreen, TheDetailsDialogFitsItsContentAndItsButtonsAreOfTheStylesHeight) {
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  TDetailsDialogForm& details = screen.DetailsDialog();
  QPushButton pushButton(Localization->Translate("ConnectButton"));
  const int styleHeight = pushButton.sizeHint().height();
  for (const QSize size : {QSize(1200, 760), QSize(800, 560)}) {
    for (const char* language : {"en", "fr"}) {
      SCOPED_TRACE(QString("%1x%2 %3").arg(size.width()).arg(size.height()).arg(language).toStdString());
      m_localization->SetLanguage(language);
      m_view.resize(size);
      screen.ItemClick(screen.Items()[1]);
      Render();
      const QRectF panel = SceneRect(details.MainPanel);
      const QRectF window(QPointF(0, 0), QSizeF(size));
      EXPECT_TRUE(window.contains(panel));
      EXPECT_NEAR(panel.center().x(), window.center().x(), 1);
      EXPECT_NEAR(panel.center().y(), window.center().y(), 1);
      EXPECT_LT(panel.width(), 760);
      EXPECT_LT(panel.height(), 420);
      EXPECT_EQ(details.VertScrollBox->scrollRange().height(), 0) << "the text shows whole";
      const float content = std::max(SceneRect(details.Image).bottom(), SceneRect(details.MainTextLabel).bottom());
      EXPECT_LE(SceneRect(details.BottomLine).top() - content, 16) << "no empty space below the content";
      for (TQ9ImageButton* button : {details.ConnectButton, details.CancelButton}) {
        EXPECT_EQ(button->height(), styleHeight);
        EXPECT_GE(button->width(), button->GetMinimalWidth());
      }
      details.CancelButton->click();
    }
  }
}

// The settings view shows the language in use, also on a first start when none is stored.
TEST_F(StartScreen, TheSettingsViewShowsTheLanguageInUse) {
  ASSERT_TRUE(m_settings->Language.isEmpty());
  ContentSite site(ContentsXml("Demo", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  screen.SettingsButtonClick();
  EXPECT_EQ(screen.SettingsView().LanguageComboBox->selectedText(), "English");
  screen.FavoritesButtonClick();
  m_localization->SetLanguage("fr");
  screen.SettingsButtonClick();
  EXPECT_EQ(screen.SettingsView().LanguageComboBox->selectedText(), QString::fromUtf8("Français"));
}

// Counts read as each language words them: one in the singular, none as the language says it.
TEST_F(StartScreen, CountsTakeTheSingularAndPluralOfTheLanguage) {
  const struct {
    const char* language;
    int count;
    const char* contents;
    const char* entries;
  } cases[] = {
      {"en", 0, "0 contents", "0 entries"}, {"en", 1, "1 content", "1 entry"},
      {"en", 2, "2 contents", "2 entries"}, {"fr", 0, "0 contenu", "0 entrée"},
      {"fr", 1, "1 contenu", "1 entrée"},   {"fr", 7, "7 contenus", "7 entrées"},
  };
  for (const auto& c : cases) {
    m_localization->SetLanguage(c.language);
    EXPECT_EQ(LocalizedCount("ListItemCountString", c.count), QString::fromUtf8(c.contents));
    EXPECT_EQ(LocalizedCount("UserListItemCountString", c.count), QString::fromUtf8(c.entries));
  }
  m_localization->SetLanguage("en");
  m_history->Add({"42", "One session", "", "", "", ""});
  ContentSite site(ContentsXml("Demo", {kDemo[0]}));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  EXPECT_EQ(screen.ListItemCountLabel->text(), "1 content");
  screen.HistoryButtonClick();
  EXPECT_EQ(screen.ListItemCountLabel->text(), "1 entry");
}

// A description as the details show it: a blank line (of any line ends, with blanks or not)
// makes one paragraph break; a description the list cut at its field's length ends at its last
// whole word with "…".
TEST(DetailsDescription, BlankLinesMakeParagraphsAndACutEndsAtAWholeWord) {
  const QString ellipsis(QChar(0x2026));
  const struct {
    QString text;
    qsizetype fieldLength;
    QString shown;
  } cases[] = {
      {"One.\n\nTwo.", 100, "One.\n\nTwo."},
      {"One.\r\n\r\nTwo.", 100, "One.\n\nTwo."},
      {"One.\r\rTwo.", 100, "One.\n\nTwo."},
      {"One. \n \t\n\n\n  Two.", 100, "One.\n\nTwo."},
      {"\n\nOne.\n \n", 100, "One."},
      {"A line\nthe next line", 100, "A line\nthe next line"},
      {"alpha beta gamma delt", 21, "alpha beta gamma" + ellipsis},
      {"alpha beta gamma delta", 22, "alpha beta gamma" + ellipsis},
      {"alpha beta.\n\ngamma delta", 20, "alpha beta.\n\ngamma" + ellipsis},
      {"alpha beta\n\ngam", 15, "alpha beta" + ellipsis},
      {"abcdefghijklmnopqrstuvwxyz", 26, "abcdefghijklmnopqrstuvwxyz" + ellipsis},
      {"alpha beta gamma delta", 23, "alpha beta gamma delta"},
      {"", 10, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DescriptionForDetails(c.text, c.fieldLength), c.shown) << c.text.toStdString() << " " << c.fieldLength;
}

// Through a real list: line breaks sent as character references make paragraphs in the
// details, and a description longer than the list's field ends at a whole word with "…".
TEST_F(StartScreen, TheDetailsShowParagraphsAndEndACutDescriptionAtAWholeWord) {
  const QString longDescription = QString("Line after line of a long description of the content. ").repeated(80);
  QByteArray list = ContentsXml("Demo", {{"paragraphs", "Paragraphs", "", "PARAGRAPHS"}, {"long", "Long", "", longDescription}});
  list.replace("PARAGRAPHS", "First paragraph,&#13;&#10;its second line.&#13;&#10; &#13;&#10;&#13;&#10;Second paragraph.");
  ContentSite site(list);
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  TDetailsDialogForm& details = screen.DetailsDialog();
  const QString published = "\n\nPublished: 2026-12-01";

  screen.ItemClick(screen.Items()[0]);
  EXPECT_EQ(details.MainTextLabel->text(),
            "First paragraph,\nits second line.\n\nSecond paragraph." + published + "\n\nCopyright: (c) Velmora");
  details.CancelButton->click();

  screen.ItemClick(screen.Items()[1]);
  const QString text = details.MainTextLabel->text();
  const QString shown = text.left(text.indexOf(published));
  ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  const QString kept = shown.chopped(1);
  EXPECT_GT(kept.size(), 1900);
  EXPECT_TRUE(longDescription.startsWith(kept));
  EXPECT_TRUE(longDescription.at(kept.size()).isSpace()) << kept.right(20).toStdString();
  EXPECT_FALSE(kept.back().isSpace());
  details.CancelButton->click();
}

TEST_F(StartScreen, ShowcaseOfTheStartScreenWithTheDemoContents) {
  ContentSite site(ContentsXml("Velmora demo contents", kDemo));
  THomeMenuForm& screen = OpenScreen(site.ListAddress());
  screen.TrackBar->setValue(160);
  ASSERT_TRUE(WaitForThumbnails());
  const QImage grid = Render();
  screen.ItemClick(screen.Items()[0]);
  SpinFor(50);
  const QImage details = Render();
  QImage sheet(796, 1000, QImage::Format_ARGB32);
  QPainter painter(&sheet);
  painter.drawImage(0, 0, grid);
  painter.drawImage(0, 500, details);
  painter.end();
  EXPECT_TRUE(sheet.save("start_screen.png"));
}

}  // namespace
