// The wizard stepped through as a script and a user do it: Start, Next and Back with their
// queries answering false and true (and failing), Finish, page index writes, and the step
// indicators' widths and rows.
#include <QFontMetricsF>

#include "GuiScriptTestFixture.h"
#include "gui/KyrnScriptGUIWizard.h"

namespace {

using kyrn::ui::Control;

// Each function below is called on its own from the tests. `answer` decides what every query
// returns, and 2 makes Ask write through a null handle, raising a script exception. Fill writes
// PageIndex before Start to show that it is ignored. Its three pages have, in turn, a title and
// description, an empty description, and an empty title.
constexpr const char* kWizardScript = R"(
  Wizard@ wizard;
  int answer = 1;  // 0 false, 1 true, 2 a script exception
  bool Ask(string what) {
    Script.Print(what);
    if (answer == 2) { Control@ none; none.Visible = true; }
    return answer == 1;
  }
  bool NextQuery(Object @Caller) { return Ask('next?'); }
  bool BackQuery(Object @Caller) { return Ask('back?'); }
  bool FinishQuery(Object @Caller) { return Ask('finish?'); }
  void PageChanged(Object @Caller) { Script.Print('page ' + wizard.PageIndex); }
  void Finished(Object @Caller) { Script.Print('finished'); }
  void Closed(Object @Caller) { Script.Print('closed'); }
  void main() {
    @wizard = Wizard(MainContainer);
    wizard.Name = 'W';
    wizard.Align = Align::Client;
    @wizard.OnNextQuery = @NextQuery;
    @wizard.OnBackQuery = @BackQuery;
    @wizard.OnFinishQuery = @FinishQuery;
    @wizard.OnPageChange = @PageChanged;
    @wizard.OnFinish = @Finished;
    @wizard.OnClose = @Closed;
  }
  void Empty() { Script.Print('start ' + wizard.Start()); }
  void Fill() {
    wizard.PageIndex = 2;  // before Start: nothing to show
    wizard.AppendPage('One', 'First page', 'What the first page is for');
    wizard.AppendPage('Two', 'Second page', '');
    wizard.AppendPage('Three', '', 'Last');
    wizard.PageIndex = 1;
    Script.Print('count ' + wizard.PageCount + ' index ' + wizard.PageIndex + ' ' + (wizard.GetPage(3) is null));
  }
  void Start() { Script.Print('start ' + wizard.Start()); }
  void Refuse() { answer = 0; }
  void Allow() { answer = 1; }
  void Fail() { answer = 2; }
  void Index5() { wizard.PageIndex = 5; }
  void IndexMinus1() { wizard.PageIndex = -1; }
  void Recolour() { wizard.StepIndicatorColor = ARGBToColor(0xFFFFFF00); }
  void Fixed() { wizard.StepIndicatorWidth = 80; }
  void Restless(Object @Caller) { wizard.PageIndex = wizard.PageIndex + 1; }
  void MakeRestless() { @wizard.OnPageChange = @Restless; }
  void DeleteAll() {
    Panel@ own = Panel(wizard);
    own.Name = 'Own';
    wizard.DeleteChildren();
  }
  void InWindow() {
    Window@ window = MainContainer.CreateChildWindow();
    Wizard@ inWindow = Wizard(window);
    Script.Print('window ' + (inWindow.Parent is window.Container));
    window.Close();
  }
)";

class WizardScript : public GuiScriptTest {
 protected:
  // SetUp builds the script, runs main, finds the wizard by its script name and empties the log,
  // so each test sees only its own output.
  void SetUp() override {
    GuiScriptTest::SetUp();
    // An ASSERT failing here stops the test before its body runs.
    ASSERT_TRUE(Run(kWizardScript)) << LogText().toStdString();
    m_wizard = dynamic_cast<TKyrnWizard*>(Find(QStringLiteral("W")));
    ASSERT_NE(m_wizard, nullptr);
    m_log.clear();
  }
  bool Call(const char* name) { return CallScript(name); }
  // Takes the whole log and empties it, keeping only the handler and report lines by prefix.
  // "finished" passes through the "finish" prefix, while exception text and "window …" lines are
  // dropped.
  QStringList Events() {
    QStringList events = std::exchange(m_log, {});
    events.erase(std::remove_if(events.begin(), events.end(), [](const QString& line) {
                   return !line.startsWith("next") && !line.startsWith("back") && !line.startsWith("finish") &&
                          !line.startsWith("page") && !line.startsWith("closed") && !line.startsWith("start") &&
                          !line.startsWith("count");
                 }),
                 events.end());
    return events;
  }
  // Clicks the centre of the button, mapped from its own coordinates to the scene and then to the
  // view. Processing events afterwards lets any deferred work from the handlers finish.
  void Press(TQ9ImageButton& button) {
    ASSERT_TRUE(button.isVisible());
    ASSERT_TRUE(button.isEnabled());
    Click(m_view->mapFromScene(button.mapToScene(QPointF(button.width() / 2, button.height() / 2))));
    ProcessEvents();
  }
  // The arrow fill of one step indicator, used to see which step is highlighted.
  uint32_t Fill(int indicator) const { return m_wizard->Indicators()[size_t(indicator)]->Arrow().fillColor(); }

  TKyrnWizard* m_wizard = nullptr;
};

// Each page change asks for the next page. The test passes only if Start returns and the index
// stays within the three pages.
TEST_F(WizardScript, APageChangeHandlerThatChangesThePageEndsNonetheless) {
  ASSERT_TRUE(Call("Fill"));
  ASSERT_TRUE(Call("MakeRestless"));
  ASSERT_TRUE(Call("Start"));
  EXPECT_GE(m_wizard->CurrentIndex(), 0);
  EXPECT_LT(m_wizard->CurrentIndex(), 3);
}

// DeleteChildren deletes what the script put into the wizard, never the wizard's own buttons,
// labels and areas, which it goes on using (and its destructor touches).
TEST_F(WizardScript, DeletingItsChildrenLeavesTheWizardItsOwnParts) {
  ASSERT_TRUE(Call("Fill"));
  ASSERT_TRUE(Call("Start"));
  // The number of the wizard's own parts once it is started.
  const int parts = m_wizard->childObjectCount();
  ASSERT_TRUE(Call("DeleteAll"));
  ProcessEvents();
  EXPECT_EQ(Find(QStringLiteral("Own")), nullptr);
  // The script's panel is gone, and the count is back to what the wizard had before the panel was
  // added.
  EXPECT_EQ(m_wizard->childObjectCount(), parts);
  m_log.clear();
  Press(m_wizard->NextButton());
  // The Next button still works after the deletion.
  EXPECT_EQ(Events(), (QStringList{"next?", "page 1"}));
}

TEST_F(WizardScript, AWizardForAWindowFillsItsContent) {
  ASSERT_TRUE(Call("InWindow"));
  // Read straight from the log because Events() filters out "window" lines.
  EXPECT_EQ(std::exchange(m_log, {}), QStringList({"window true"}));
}

TEST_F(WizardScript, StartsOnlyWithPagesAndIgnoresPageIndexBeforeStart) {
  // With no pages, Start returns false and Next stays disabled.
  ASSERT_TRUE(Call("Empty"));
  EXPECT_EQ(Events(), QStringList({"start false"}));
  EXPECT_FALSE(m_wizard->NextButton().isEnabled());
  ASSERT_TRUE(Call("Fill"));
  // Index 0, not 2 or 1, shows that PageIndex writes before Start are ignored, and GetPage(3) is
  // past the last page.
  EXPECT_EQ(Events(), QStringList({"count 3 index 0 true"}));
  EXPECT_TRUE(m_wizard->Indicators().empty());
  // No indicators exist and no page is shown until Start.
  EXPECT_EQ(m_wizard->Pages()[0]->parentControl(), nullptr);
}

TEST_F(WizardScript, StepsThroughWithQueriesAnsweringFalseTrueAndFailing) {
  ASSERT_TRUE(Call("Fill"));
  Events();
  ASSERT_TRUE(Call("Start"));
  // Start reports page 0 to the page-change handler before it returns true.
  EXPECT_EQ(Events(), QStringList({"page 0", "start true"}));
  EXPECT_EQ(m_wizard->TitleLabel().text(), "First page");
  EXPECT_EQ(m_wizard->DescriptionLabel().text(), "What the first page is for");
  EXPECT_GT(m_wizard->TitleLabel().height(), 1);
  EXPECT_FALSE(m_wizard->BackButton().isEnabled());
  EXPECT_TRUE(m_wizard->NextButton().isVisible());
  EXPECT_FALSE(m_wizard->FinishButton().isVisible());
  // The highlighted step has fill 0x40000000 and the others 0x00FFFFFF. After Next, the two values
  // swap.
  EXPECT_EQ(Fill(0), 0x40000000u);
  EXPECT_EQ(Fill(1), 0x00FFFFFFu);
  // A shown page sits in an area whose parent is the wizard.
  EXPECT_EQ(m_wizard->Pages()[0]->parentControl()->parentControl(), m_wizard);

  ASSERT_TRUE(Call("Refuse"));
  Press(m_wizard->NextButton());
  EXPECT_EQ(Events(), QStringList({"next?"}));
  EXPECT_EQ(m_wizard->CurrentIndex(), 0);
  ASSERT_TRUE(Call("Fail"));
  Press(m_wizard->NextButton());
  EXPECT_EQ(m_wizard->CurrentIndex(), 0) << "a failed query counts as false";
  ASSERT_TRUE(Call("Allow"));
  // Drops the lines of the refused and failed queries.
  Events();
  Press(m_wizard->NextButton());
  EXPECT_EQ(Events(), QStringList({"next?", "page 1"}));
  EXPECT_EQ(m_wizard->DescriptionLabel().text(), "");
  // An empty description collapses its label to height 0.
  EXPECT_EQ(m_wizard->DescriptionLabel().height(), 0);
  EXPECT_TRUE(m_wizard->BackButton().isEnabled());
  EXPECT_EQ(Fill(0), 0x00FFFFFFu);
  EXPECT_EQ(Fill(1), 0x40000000u);
  // The page left behind is detached again.
  EXPECT_EQ(m_wizard->Pages()[0]->parentControl(), nullptr);

  Press(m_wizard->NextButton());
  EXPECT_EQ(Events(), QStringList({"next?", "page 2"}));
  EXPECT_TRUE(m_wizard->FinishButton().isVisible());
  EXPECT_FALSE(m_wizard->NextButton().isVisible());
  // Back sits left of Finish.
  EXPECT_LT(m_wizard->BackButton().left(), m_wizard->FinishButton().left());

  ASSERT_TRUE(Call("Refuse"));
  Press(m_wizard->FinishButton());
  EXPECT_EQ(Events(), QStringList({"finish?"}));
  ASSERT_TRUE(Call("Allow"));
  Press(m_wizard->FinishButton());
  // An allowed finish reports "finished" and keeps the wizard on its last page.
  EXPECT_EQ(Events(), QStringList({"finish?"}) << "finished" );
  EXPECT_EQ(m_wizard->CurrentIndex(), 2);

  Press(m_wizard->BackButton());
  EXPECT_EQ(Events(), QStringList({"back?", "page 1"}));
  Press(m_wizard->CloseButton());
  EXPECT_EQ(Events(), QStringList({"closed"}));
  // Close only reports to the script; the wizard itself stays visible.
  EXPECT_TRUE(m_wizard->isVisible());

  // Out-of-range indexes show the first page.
  ASSERT_TRUE(Call("Index5"));
  EXPECT_EQ(m_wizard->CurrentIndex(), 0);
  ASSERT_TRUE(Call("IndexMinus1"));
  EXPECT_EQ(m_wizard->CurrentIndex(), 0);

  // A colour write rebuilds the indicators: none highlighted until the next page change.
  ASSERT_TRUE(Call("Recolour"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Fill(i), 0xFFFFFF00u) << i;
}

// A text-sized indicator is its caption's text advance + 12, plus the 11-long callout. Each starts
// where the previous one ends, and one row of indicators is 30 high.
TEST_F(WizardScript, IndicatorsFitTheirTextOrAFixedWidthAndWrapIntoRows) {
  ASSERT_TRUE(Call("Fill"));
  ASSERT_TRUE(Call("Start"));
  ASSERT_EQ(m_wizard->Indicators().size(), 3u);
  float x = 0;
  for (TKyrnWizardArrowStepIndicator* indicator : m_wizard->Indicators()) {
    const QFontMetricsF metrics(indicator->Caption().effectiveFont());
    const float text = float(metrics.horizontalAdvance(indicator->Caption().text()));
    EXPECT_FLOAT_EQ(indicator->Arrow().calloutWidth(), 22);
    EXPECT_FLOAT_EQ(indicator->Arrow().calloutLength(), 11);
    // For example, a caption 30 wide gives 30 + 12 + 11 = 53.
    EXPECT_FLOAT_EQ(indicator->width(), text + 12 + 11);
    EXPECT_FLOAT_EQ(indicator->left(), x);
    x += indicator->width();
  }
  // The header holds the indicator rows, the title and the description with its gap.
  const auto headerHeight = [this] {
    return m_wizard->IndicatorArea().height() + m_wizard->TitleLabel().height() +
           m_wizard->DescriptionLabel().height() + 6;
  };
  EXPECT_EQ(m_wizard->IndicatorArea().height(), 30);
  EXPECT_FLOAT_EQ(m_wizard->Header().height(), headerHeight());

  ASSERT_TRUE(Call("Fixed"));
  for (TKyrnWizardArrowStepIndicator* indicator : m_wizard->Indicators()) {
    EXPECT_FLOAT_EQ(indicator->Caption().width(), 80);
    // A fixed caption width replaces text + 12: 80 + 11 = 91.
    EXPECT_FLOAT_EQ(indicator->width(), 91);
  }

  // Narrower than three indicators: they wrap, each row adding 30 to the header.
  m_wizard->setAlign(kyrn::ui::Align::None);
  m_wizard->setBounds(0, 0, 200, 300);
  ProcessEvents();
  // Writing the fixed width again lays the indicators out against the 200 width. Two fit in a row
  // (182), and the third, needing 273 in total, starts a second row, so the area becomes 60 high.
  ASSERT_TRUE(Call("Fixed"));
  EXPECT_EQ(m_wizard->IndicatorArea().height(), 60);
  EXPECT_FLOAT_EQ(m_wizard->Header().height(), headerHeight());
  EXPECT_NE(m_wizard->Indicators()[1]->parentControl(), m_wizard->Indicators()[2]->parentControl());
}

}  // namespace
