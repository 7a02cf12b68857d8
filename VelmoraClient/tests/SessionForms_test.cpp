// The screens of the main window: moving in and out of a host, the authentication screen's
// modes, keys and actions, the debug memo, the error form's placement.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <VelmoraComponents/Q9ImageButton.h>
#include <kyrn_toolkit/ControlView.h>
#include <kyrn_toolkit/controls/Edit.h>
#include <kyrn_toolkit/controls/Image.h>
#include <kyrn_toolkit/controls/Label.h>
#include <kyrn_toolkit/controls/Memo.h>
#include <kyrn_toolkit/controls/Panel.h>
#include <kyrn_toolkit/controls/Splitter.h>
#include <kyrn_toolkit/controls/WaitingIndicator.h>

#include "QStringPrinter.h"
#include "forms/AuthenticateUnit.h"
#include "forms/ContentUnit.h"
#include "forms/ErrorUnit.h"
#include "forms/HomeMenuInputUnit.h"
#include "forms/WaitUnit.h"
#include "binding/Kyrn.h"
#include "binding/Kyrn_conf.h"
#include "localization/LocalizationUnit.h"

using namespace velmora;

namespace {

// A shown view whose root hosts the screen under test.
class ScreenHost : public ::testing::Test {
 protected:
  // The view is shown and activated, and the queued events are run, before any screen is put into
  // it. This way each test starts from a view that is already on screen.
  void SetUp() override {
    m_view.resize(796, 500);
    m_view.show();
    m_view.activateWindow();
    QApplication::processEvents();
  }
  kyrn::ui::Control* Host() { return m_view.root(); }
  // Runs pending events first, so focus given by ShowIn or by a key press has been applied. It
  // then walks up from the scene's focus item through its parents to the first item whose type is
  // Control::Type, since the focus item can be an item inside a control. Returns null when nothing
  // has focus or no ancestor is a control.
  kyrn::ui::Control* FocusedControl() {
    QApplication::processEvents();
    for (QGraphicsItem* item = m_view.controlScene()->focusItem(); item != nullptr; item = item->parentItem()) {
      if (item->type() == kyrn::ui::Control::Type) return static_cast<kyrn::ui::Control*>(item->toGraphicsObject());
    }
    return nullptr;
  }
  // Sends only the press, and sends it straight to the edit's QLineEdit rather than through the
  // view. The text "\r" is what a keyboard gives with Return.
  static void PressReturn(kyrn::ui::Edit* edit) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(edit->lineEdit(), &press);
  }

  kyrn::ui::ControlView m_view;
};

}  // namespace

// Each screen starts hidden. ShowIn moves its MainLayout into the host and HideLayout moves it
// back to the screen's own form.
TEST_F(ScreenHost, EveryScreenMovesItsLayoutIntoTheHostAndBack) {
  TWaitForm wait;
  TContentForm content;
  TAuthenticateForm authenticate;
  THomeMenuInputForm start;
  for (TScreenForm* screen : std::initializer_list<TScreenForm*>{&wait, &content, &authenticate, &start}) {
    EXPECT_FALSE(screen->IsShown());
    screen->ShowIn(Host());
    EXPECT_TRUE(screen->IsShown());
    EXPECT_EQ(screen->MainLayout->parentControl(), Host());
    EXPECT_EQ(screen->MainLayout->objectName(), "MainLayout");
    screen->HideLayout();
    EXPECT_FALSE(screen->IsShown());
    EXPECT_EQ(screen->MainLayout->parentControl(), screen->Form());
  }
  // The host is empty after all four rounds, so each HideLayout took away everything its ShowIn
  // had put in.
  EXPECT_EQ(Host()->controlCount(), 0);
  // The wait screen's indicator is still animating after its layout was hidden.
  EXPECT_TRUE(wait.AniIndicator1->isAnimating());
}

// The wait screen in windows of two sizes: the logo takes at most two fifths of the width and
// keeps its proportions, the Cancel button has its ordinary width, centred at the bottom, and
// clear of the logo; the status line says what is waited for.
TEST_F(ScreenHost, TheWaitScreenFitsItsWindowAndSaysWhatItWaitsFor) {
  TWaitForm wait;
  wait.ShowIn(Host());
  wait.SetCancellable(true);
  wait.SetStatus("WaitServerListString");
  EXPECT_EQ(wait.Status(), "WaitServerListString");
  EXPECT_FALSE(wait.StatusLabel->text().isEmpty());
  // The logo's width limit is the larger of 120 and two fifths of the width: 1200 gives 480, 800
  // gives 320, and 400 gives 160. The floor of 120 only counts below 300 wide.
  for (const QSize size : {QSize(1200, 760), QSize(800, 560), QSize(400, 300)}) {
    m_view.resize(size);
    QApplication::processEvents();
    // Applies the layouts queued by the resize, so the geometry read below belongs to this size
    // and not the previous one.
    kyrn::ui::Control::flushPendingLayouts();
    const QRectF logo = wait.Image->mapRectToScene(wait.Image->rect());
    const QImage picture = wait.Image->bitmap();
    EXPECT_LE(picture.width(), std::max(120, int(size.width() * 0.4f))) << size.width();
    // The bitmap keeps the 480 by 280 proportion within 0.01, whatever width it was scaled to.
    EXPECT_NEAR(double(picture.height()) / picture.width(), 280.0 / 480.0, 0.01) << size.width();
    const QRectF cancel = wait.WaitCancelButton->mapRectToScene(wait.WaitCancelButton->rect());
    EXPECT_NEAR(cancel.width(), TWaitForm::kCancelWidth, 1) << size.width();
    EXPECT_NEAR(cancel.center().x(), size.width() / 2.0, 1) << size.width();
    EXPECT_LE(cancel.bottom(), size.height()) << size.width();
    EXPECT_FALSE(cancel.intersects(logo)) << size.width();
  }
  // An empty status empties the label again.
  wait.SetStatus({});
  EXPECT_TRUE(wait.StatusLabel->text().isEmpty());
  wait.HideLayout();
}

TEST_F(ScreenHost, ScreensAreLocalisedByComponentNameAndKeepTheirDesignTextsOtherwise) {
  // A language that knows some keys only: the others keep the texts they were designed with.
  const std::map<QString, QString> language{{"PrivateLabel", "Contenu privé"}, {"InputURLLabel", "Bienvenue"}};
  std::vector<kyrn::ui::Control*> localisedRoots;
  // Records each root it is handed, then sets the text of each owned TextControl whose object name
  // is a key of `language`. Any other control keeps its text.
  const TTreeLocalizer localize = [&](kyrn::ui::Control* root) {
    localisedRoots.push_back(root);
    for (kyrn::ui::Control* owned : root->owner()->ownedComponents()) {
      auto* label = dynamic_cast<kyrn::ui::TextControl*>(owned);
      const auto text = language.find(owned->objectName());
      if (label != nullptr && text != language.end()) label->setText(text->second);
    }
  };
  TAuthenticateForm authenticate(localize);
  THomeMenuInputForm start(localize);
  // Each constructor ran the localizer once, with its own MainLayout as the root, in the order the
  // screens were built.
  ASSERT_EQ(localisedRoots, (std::vector<kyrn::ui::Control*>{authenticate.MainLayout, start.MainLayout}));
  EXPECT_EQ(authenticate.PrivateLabel->text(), "Contenu privé");
  EXPECT_EQ(start.InputURLLabel->text(), "Bienvenue");
  // Keys that `language` lacks keep their design texts: the buttons' are their names and the
  // label's is "Username:".
  EXPECT_EQ(authenticate.AuthenticateButton->text(), "AuthenticateButton");
  EXPECT_EQ(authenticate.AuthenticateCancelButton->text(), "AuthenticateCancelButton");
  EXPECT_EQ(authenticate.UsernameLabel->text(), "Username:");
  for (const char* name : {"PrivateLabel", "UsernameLabel", "UsernameEdit", "PasswordLabel", "PasswordEdit",
                           "AuthenticateButton", "AuthenticateCancelButton", "Layout", "Image", "Image1"}) {
    ASSERT_NE(authenticate.Component(name), nullptr) << name;
    EXPECT_EQ(authenticate.Component(name)->objectName(), name);
  }
}

TEST_F(ScreenHost, AuthenticationModesShowTheirEditsAndFocusTheFirstOne) {
  struct Case {
    int mode;
    bool userRowVisible;
    const char* focused;  // component name; null: nothing of the screen
  };
  for (const Case& c : {Case{TAuthenticateForm::PasswordMode, false, "PasswordEdit"},
                        Case{TAuthenticateForm::UserMode, true, "UsernameEdit"}}) {
    SCOPED_TRACE(c.mode);
    TAuthenticateForm form;
    // Mode is set before ShowIn, which decides the user row's visibility and the focus. It also
    // empties the texts filled in just below.
    form.Mode = c.mode;
    form.UsernameEdit->setText("old user");
    form.PasswordEdit->setText("old secret");
    form.ShowIn(Host());
    EXPECT_EQ(form.UsernameLabel->isVisible(), c.userRowVisible);
    EXPECT_EQ(form.UsernameEdit->isVisible(), c.userRowVisible);
    EXPECT_TRUE(form.PasswordEdit->isVisible());
    EXPECT_TRUE(form.PasswordEdit->password());
    EXPECT_EQ(form.GetUsername(), "");
    EXPECT_EQ(form.GetPassword(), "");
    kyrn::ui::Control* focused = FocusedControl();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), c.focused);
    form.HideLayout();
  }
}

// In UserMode, Return in the user name only moves focus to the password. Return in the password
// calls OnAuthenticate once, passing the form itself.
TEST_F(ScreenHost, ReturnMovesFromTheUserNameToThePasswordAndSubmitsFromThePassword) {
  TAuthenticateForm form;
  int submitted = 0;
  TAuthenticateForm* sender = nullptr;
  form.OnAuthenticate = [&](TAuthenticateForm& from) {
    ++submitted;
    sender = &from;
  };
  form.Mode = TAuthenticateForm::UserMode;
  form.ShowIn(Host());
  form.UsernameEdit->setText("ann");
  PressReturn(form.UsernameEdit);
  EXPECT_EQ(submitted, 0);
  ASSERT_NE(FocusedControl(), nullptr);
  EXPECT_EQ(FocusedControl()->objectName(), "PasswordEdit");
  form.PasswordEdit->setText("secret");
  PressReturn(form.PasswordEdit);
  EXPECT_EQ(submitted, 1);
  EXPECT_EQ(sender, &form);
  EXPECT_EQ(form.GetUsername(), "ann");
  EXPECT_EQ(form.GetPassword(), "secret");
}

// Without an action a click still returns true. With actions set, each click calls its own action
// once, so the counts are 1 and 2.
TEST_F(ScreenHost, ButtonsRunTheirActionsOnlyWhenSet) {
  TAuthenticateForm form;
  form.ShowIn(Host());
  // No action set: a click does nothing (and does not crash).
  EXPECT_TRUE(form.AuthenticateButton->click());
  EXPECT_TRUE(form.AuthenticateCancelButton->click());
  int confirmed = 0, cancelled = 0;
  form.OnAuthenticate = [&](TAuthenticateForm&) { ++confirmed; };
  form.OnCancel = [&](TAuthenticateForm&) { ++cancelled; };
  form.AuthenticateButton->click();
  form.AuthenticateCancelButton->click();
  form.AuthenticateCancelButton->click();
  EXPECT_EQ(confirmed, 1);
  EXPECT_EQ(cancelled, 2);
}

TEST_F(ScreenHost, TheDebugMemoShowsTheNewestLineOnTopAndKeepsABoundedNumber) {
  TContentForm form;
  form.ShowIn(Host());
  form.PrepareDebugMemo(true);
  // Applies pending layouts before the visibility and the splitter's neighbour are read.
  kyrn::ui::Control::flushPendingLayouts();
  EXPECT_TRUE(form.DebugMemo->isVisible());
  EXPECT_TRUE(form.Splitter->isVisible());
  EXPECT_EQ(form.Splitter->neighbour(), form.DebugMemo);
  form.InsertDebugLine("first");
  form.InsertDebugLine("second");
  form.InsertDebugLine("third");
  // The memo shows the newest line first, while DebugLinesOldestFirst gives them in insertion
  // order.
  EXPECT_EQ(form.DebugMemo->text(), "third\nsecond\nfirst");
  EXPECT_EQ(form.DebugLinesOldestFirst(), (QStringList{"first", "second", "third"}));

  // After kDebugLineLimit + 10 inserts, the memo holds exactly kDebugLineLimit lines, so the
  // oldest were dropped. The top line is the last one inserted, "line" followed by kDebugLineLimit
  // + 9.
  for (int i = 0; i < TContentForm::kDebugLineLimit + 10; ++i) form.InsertDebugLine(QString("line %1").arg(i));
  EXPECT_EQ(form.DebugMemo->lineCount(), TContentForm::kDebugLineLimit);
  EXPECT_EQ(form.DebugMemo->line(0), QString("line %1").arg(TContentForm::kDebugLineLimit + 9));

  // A session without debug mode: memo and splitter hidden, the memo emptied.
  form.PrepareDebugMemo(false);
  EXPECT_FALSE(form.DebugMemo->isVisible());
  EXPECT_FALSE(form.Splitter->isVisible());
  EXPECT_EQ(form.DebugMemo->text(), "");
}

TEST(ErrorForm, IsCentredOverItsOwnerWithHalvesRoundedTowardZero) {
  kyrn::ui::Window owner;
  owner.setLeft(100);
  owner.setTop(50);
  // Both differences are odd (797 - 742 = 55, 500 - 427 = 73), so each half falls on .5 and the
  // test shows it is truncated.
  owner.setSize(797, 500);
  TErrorForm form(&owner);
  EXPECT_EQ(form.caption(), "Script Errors");
  EXPECT_EQ(form.width(), 742);
  EXPECT_EQ(form.height(), 427);
  EXPECT_EQ(form.left(), 100 + 27);  // (797 - 742) / 2 = 27.5
  EXPECT_EQ(form.top(), 50 + 36);    // (500 - 427) / 2 = 36.5
  EXPECT_TRUE(form.Memo->wordWrap());
  // The memo sits in the window's content control.
  EXPECT_EQ(form.Memo->parentControl(), form.content());
}

// Showcase: the wait, authentication and start screens side by side, in the texts of the
// shipped English language file, written to session_screens.png in the working folder (the
// build's bin/, where the language files are copied).
TEST(SessionScreens, Showcase) {
  constexpr QRgb kBackground = 0xFFE9EEF5;  // the main window's
  velmora::LoadKyrnLibrary();
  velmora::LoadKyrnConfLibrary();
  // Reads the English language file from the "locale" folder relative to the working folder. The
  // test therefore depends on being run from the folder the language files are copied to.
  const TLocalization english("locale", "en");
  const TTreeLocalizer localize = [&english](kyrn::ui::Control* root) { english.LocalizeTree(root); };
  // One 796 by 500 column for each of the three screens, drawn left to right.
  QImage sheet(3 * 796, 500, QImage::Format_ARGB32);
  QPainter painter(&sheet);
  TWaitForm wait(localize);
  TAuthenticateForm authenticate(localize);
  THomeMenuInputForm start(localize);
  authenticate.Mode = TAuthenticateForm::UserMode;
  int column = 0;
  for (TScreenForm* screen : std::initializer_list<TScreenForm*>{&wait, &authenticate, &start}) {
    kyrn::ui::ControlView view;
    view.resize(796, 500);
    view.root()->setBackground(0, kBackground);
    // ShowIn is called on the TAuthenticateForm itself, so a ShowIn declared by that class is the
    // one used, rather than the one reached through TScreenForm.
    if (screen == &authenticate) {
      authenticate.ShowIn(view.root());
    } else {
      screen->ShowIn(view.root());
    }
    view.show();
    // Layouts and events are settled before rendering, so the image shows the final geometry and
    // texts.
    kyrn::ui::Control::flushPendingLayouts();
    QApplication::processEvents();
    const QImage shot = view.renderToImage();
    painter.drawImage(column++ * 796, 0, shot);
    // Something was drawn beyond the plain background.
    int drawn = 0;
    // Samples every second pixel in each direction, a quarter of them, and counts those that
    // differ from the background.
    for (int y = 0; y < shot.height(); y += 2) {
      for (int x = 0; x < shot.width(); x += 2) drawn += shot.pixel(x, y) != kBackground;
    }
    EXPECT_GT(drawn, 50);
    // Moves the layout back to its form before this iteration's view, and its root, are destroyed.
    screen->HideLayout();
  }
  painter.end();
  // Fails if the image cannot be written to the working folder.
  EXPECT_TRUE(sheet.save("session_screens.png"));
}
