// The main window as a desktop window: its smallest size, the geometry it keeps between runs,
// its message boxes (icon, parent, buttons in the chosen language) and the login screen's panel.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <VelmoraComponents/Q9ImageButton.h>
#include <kyrn_toolkit/ControlView.h>
#include <kyrn_toolkit/controls/Edit.h>
#include <kyrn_toolkit/controls/Image.h>
#include <kyrn_toolkit/controls/Label.h>
#include <kyrn_toolkit/controls/Rectangle.h>

#include "SessionFixture.h"
#include "binding/Kyrn.h"
#include "binding/Kyrn_conf.h"
#include "forms/AuthenticateUnit.h"
#include "messages/MessageSink.h"
#include "localization/LocalizationUnit.h"
#include "session/WindowPlacement.h"
#include "settings/SettingsUnit.h"

using namespace velmora;

namespace {

// ---- which geometry fits a screen ----

TEST(WindowGeometry, OnlyAGeometryWhollyOnOneScreenFits) {
  const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
  const QSize minimum(640, 420);
  struct Case {
    const char* name;
    QRect geometry;
    bool fits;
  };
  const Case cases[] = {
      {"inside the first", QRect(100, 50, 1200, 760), true},
      {"inside the second", QRect(2000, 100, 800, 560), true},
      {"filling the first", QRect(0, 0, 1920, 1080), true},
      {"one pixel past the right edge", QRect(721, 50, 1200, 760), false},
      {"left of every screen", QRect(-10, 50, 800, 560), false},
      {"across both screens", QRect(1500, 100, 800, 560), false},
      {"on a screen that is gone", QRect(3400, 100, 800, 560), false},
      {"below the minimum, grown past the edge", QRect(1600, 900, 100, 100), false},
      {"below the minimum, room to grow", QRect(100, 100, 100, 100), true},
      {"larger than any screen", QRect(0, 0, 100000, 100000), false},
      {"no geometry", QRect(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowGeometryFits(c.geometry, screens, minimum), c.fits) << c.name;
  EXPECT_FALSE(WindowGeometryFits(QRect(100, 50, 800, 560), {}, minimum)) << "no screen at all";
}

class WindowGeometrySettings : public ::testing::Test {
 protected:
  QString FileName() const { return m_dir.filePath("user.conf"); }
  QTemporaryDir m_dir;
};

TEST_F(WindowGeometrySettings, TheGeometryComesBackFromUserConfAndAnythingElseIsNone) {
  {
    TVelmoraSettings settings(FileName());
    EXPECT_FALSE(settings.WindowGeometry.isValid());
    settings.WindowGeometry = QRect(120, 80, 1200, 760);
    settings.WindowMaximized = true;
  }
  {
    TVelmoraSettings settings(FileName());
    EXPECT_EQ(settings.WindowGeometry, QRect(120, 80, 1200, 760));
    EXPECT_TRUE(settings.WindowMaximized);
    settings.RestoreDefaults();  // the user's settings, not the window's
    EXPECT_EQ(settings.WindowGeometry, QRect(120, 80, 1200, 760));
  }
  for (const char* value : {"120,80,1200,760", "garbage", "@Rect(1 2)", "@Rect(a b c d)", ""}) {
    {
      QSettings file(FileName(), QSettings::IniFormat);
      file.setValue("VelmoraClient/WindowGeometry", QString::fromLatin1(value));
    }
    const TVelmoraSettings settings(FileName());
    EXPECT_FALSE(settings.WindowGeometry.isValid()) << value;
  }
}

TEST(WindowGeometryRestore, AGeometryThatFitsIsTakenAndOneThatDoesNotIsLeft) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QTemporaryDir dir;
  TVelmoraSettings settings(dir.filePath("user.conf"));
  QWidget window;
  window.setMinimumSize(kMainWindowMinimumSize);
  window.move(3, 4);
  window.resize(700, 500);

  settings.WindowGeometry = QRect(screen.right() - 100, screen.top(), 700, 500);  // past the right edge
  EXPECT_FALSE(RestoreWindowGeometry(window, settings));
  EXPECT_EQ(window.pos(), QPoint(3, 4));
  EXPECT_EQ(window.size(), QSize(700, 500));

  settings.WindowGeometry = QRect(screen.left() + 10, screen.top() + 20, 650, 430);
  EXPECT_TRUE(RestoreWindowGeometry(window, settings));
  EXPECT_EQ(window.pos(), screen.topLeft() + QPoint(10, 20));
  EXPECT_EQ(window.size(), QSize(650, 430));
}

// The main window starts at its smallest size or larger, and takes the remembered geometry.
TEST_F(MainFormTest, TheWindowHasAMinimumSizeAndOpensWhereItWasLeft) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect remembered(screen.left() + 5, screen.top() + 6, 700, 450);
  {
    TVelmoraSettings settings(GetAppDataPath("/user.conf"));
    settings.WindowGeometry = remembered;
  }
  OpenMainForm({});
  QWidget& window = *m_form->widget();
  EXPECT_EQ(window.minimumSize(), QSize(640, 420));
  EXPECT_EQ(window.pos(), remembered.topLeft());
  EXPECT_EQ(window.size(), remembered.size());
  window.resize(320, 240);
  EXPECT_EQ(window.size(), QSize(640, 420));
}

// The windows carry the program's icon, and Qt's own texts (a text field's context menu) speak
// the language the user chose, back in English when the user goes back to it.
TEST_F(MainFormTest, TheWindowsHaveTheProgramsIconAndQtsTextsSpeakTheLanguage) {
  OpenMainForm({});
  const QIcon icon = QGuiApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_GE(icon.availableSizes().size(), 4);
  EXPECT_EQ(m_form->widget()->windowIcon().cacheKey(), icon.cacheKey()) << "the main window shows the program's icon";

  const auto undoText = [] {
    QLineEdit field;
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    // The action's text without its shortcut ("&Undo\tCtrl+Z").
    return menu->actions().value(0) != nullptr ? menu->actions().value(0)->text().section('\t', 0, 0) : QString();
  };
  ASSERT_TRUE(undoText().contains("Undo"));
  velmora::Localization->SetLanguage("fr");
  EXPECT_EQ(undoText(), "&Annuler");
  velmora::Localization->SetLanguage("en");
  EXPECT_TRUE(undoText().contains("Undo")) << undoText().toStdString();
}

// ---- message boxes ----

class MessageBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    velmora::LoadKyrnLibrary();
    velmora::LoadKyrnConfLibrary();
    // The shipped language files, and Spanish, whose OK is not the "OK" that Qt's buttons and
    // the shipped languages share: only there does an OK button show whether it took its text.
    ASSERT_TRUE(m_languages.isValid());
    for (const char* shipped : {"locale", "fr.locale"})
      ASSERT_TRUE(QFile::copy(QString("locale/") + shipped, m_languages.filePath(shipped))) << shipped;
    QFile spanish(m_languages.filePath("es.locale"));
    ASSERT_TRUE(spanish.open(QIODevice::WriteOnly));
    spanish.write("Name\tEspañol\nCode\tes\nMessageOkButton\tAceptar\nMessageCancelButton\tCancelar\n");
    spanish.close();
    m_localization = std::make_unique<TLocalization>(m_languages.path(), "fr");
    Localization = m_localization.get();
  }
  void TearDown() override {
    SetMessageParent(nullptr);
    Localization = nullptr;
  }
  QTemporaryDir m_languages;
  std::unique_ptr<TLocalization> m_localization;
};

TEST_F(MessageBoxes, FailuresWarnQuestionsAskAndTheButtonsSpeakTheLanguage) {
  const std::unique_ptr<QMessageBox> failure = MakeMessageBox(TMessageKind::Failure, "<b>not bold</b>");
  EXPECT_EQ(failure->icon(), QMessageBox::Warning);
  EXPECT_EQ(failure->standardButtons(), QMessageBox::Ok);
  EXPECT_EQ(failure->textFormat(), Qt::PlainText);

  const std::unique_ptr<QMessageBox> question = MakeMessageBox(TMessageKind::Question, "Supprimer ?");
  EXPECT_EQ(question->icon(), QMessageBox::Question);
  EXPECT_EQ(question->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(question->defaultButton(), question->button(QMessageBox::Cancel)) << "Cancel is the default";
  EXPECT_EQ(question->button(QMessageBox::Cancel)->text(), "Annuler");

  m_localization->SetLanguage("en");
  const std::unique_ptr<QMessageBox> english = MakeMessageBox(TMessageKind::Question, "Remove?");
  EXPECT_EQ(english->button(QMessageBox::Cancel)->text(), "Cancel");

  // Both kinds of box, and both buttons, take the texts of their keys.
  m_localization->SetLanguage("es");
  for (const TMessageKind kind : {TMessageKind::Failure, TMessageKind::Question}) {
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(kind, QString::fromUtf8("¿Quitar?"));
    EXPECT_EQ(box->button(QMessageBox::Ok)->text(), "Aceptar");
    if (kind == TMessageKind::Question) {
      EXPECT_EQ(box->button(QMessageBox::Cancel)->text(), "Cancelar");
    }
  }
}

TEST_F(MessageBoxes, ABoxOpensCentredOnTheShownMainWindow) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // In a corner of the screen, far from its centre, where a box without parent opens.
  kyrn::ui::Window window;
  window.setLeft(screen.left());
  window.setTop(screen.top());
  window.setSize(640, 420);
  SetMessageParent(window.widget());
  EXPECT_EQ(MakeMessageBox(TMessageKind::Failure, "x")->parentWidget(), nullptr) << "the window is not shown yet";

  window.show();
  const std::unique_ptr<QMessageBox> box = MakeMessageBox(TMessageKind::Failure, "Impossible de lire la liste.");
  EXPECT_EQ(box->parentWidget(), window.widget());
  box->show();
  QApplication::processEvents();
  // Qt sets a box on a parent without a window frame up to 10 px left and 40 px up, leaving
  // room for a title bar.
  const QPoint offset = box->frameGeometry().center() - window.widget()->frameGeometry().center();
  EXPECT_LE(std::abs(offset.x()), 12) << offset.x();
  EXPECT_LE(std::abs(offset.y()), 42) << offset.y();
  box->hide();
}

// ---- the login screen ----

TEST(LoginScreen, CoversTheScreenBelowWithAPanelAndNamesTheServer) {
  kyrn::ui::ControlView view;
  view.resize(800, 560);
  view.show();
  TAuthenticateForm login;
  login.ServerAddress = "kyrn://192.0.2.7:5999/x=1;y=2";
  login.ShowIn(view.root());
  kyrn::ui::Control::flushPendingLayouts();
  QApplication::processEvents();
  EXPECT_TRUE(login.ServerLabel->isVisible());
  EXPECT_TRUE(login.ServerLabel->text().endsWith("192.0.2.7:5999")) << login.ServerLabel->text().toStdString();
  const QRectF all = login.MainLayout->mapRectToScene(login.MainLayout->rect());
  EXPECT_EQ(login.Backdrop->mapRectToScene(login.Backdrop->rect()), all);
  const QRectF panel = login.Panel->mapRectToScene(login.Panel->rect());
  const QRectF column = login.Layout->mapRectToScene(login.Layout->rect());
  EXPECT_TRUE(panel.contains(column)) << "the column stands on the panel";
  // Drawn in this order: backdrop, panel, column.
  EXPECT_LT(login.MainLayout->indexOfControl(login.Backdrop), login.MainLayout->indexOfControl(login.Panel));
  EXPECT_LT(login.MainLayout->indexOfControl(login.Panel), login.MainLayout->indexOfControl(login.Layout));

  login.HideLayout();

  // The smallest window, in user mode: every row shows, down to the Cancel button.
  view.resize(640, 420);
  login.Mode = TAuthenticateForm::UserMode;
  login.ShowIn(view.root());
  kyrn::ui::Control::flushPendingLayouts();
  QApplication::processEvents();
  const QRectF cancel = login.AuthenticateCancelButton->mapRectToScene(login.AuthenticateCancelButton->rect());
  EXPECT_GE(cancel.top(), login.UsernameEdit->mapRectToScene(login.UsernameEdit->rect()).bottom());
  EXPECT_LE(cancel.bottom(), 420);
  EXPECT_GE(login.Image->height(), 40) << "the logo still shows";
  EXPECT_LE(login.Panel->height(), 420);
  login.HideLayout();
  login.Mode = TAuthenticateForm::PasswordMode;

  login.ServerAddress.clear();
  login.ShowIn(view.root());
  EXPECT_FALSE(login.ServerLabel->isVisible());
  login.HideLayout();
}

}  // namespace
