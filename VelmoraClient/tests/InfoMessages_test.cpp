// The overlay of info messages: every info type and level with its text, the display times
// and fades on a manual clock, replacing, withdrawing, stacking, the settings and the script
// global, and payloads that end early.
#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>
#include <map>

#include <kyrn_toolkit/Clock.h>
#include <kyrn_toolkit/ControlView.h>

#include "ClientFixture.h"
#include "ScriptHost.h"
#include "forms/InfoMessageUnit.h"
#include "utils/Utils.h"

namespace velmora {

namespace {

// A data payload written field by field, read from its start.
class Payload {
 public:
  // Creates an empty blob and hands it to m_blob, which owns it from here; the create call's
  // result is not checked, unlike the writes below.
  Payload() {
    kyrn_blob* blob = nullptr;
    kyrn_api.kyrn_blob_create(&blob);
    m_blob.reset(blob);
  }
  // The header of data code 32.
  static Payload Header(uint8_t type, uint8_t replace, uint8_t persistent, uint8_t level) {
    // Writes the four header bytes in the order type, replace, persistent, level: Header(7, 0, 0,
    // 3) gives the bytes 7, 0, 0, 3, and a type's value fields are chained after them.
    Payload payload;
    for (uint8_t field : {type, replace, persistent, level}) payload.U8(field);
    return payload;
  }
  // Each writer passes its result through Check and returns *this, so calls chain as in Header(7,
  // 0, 0, 3).I32(88).U8(1), and a failed write fails the test without breaking the chain.
  Payload& U8(uint8_t value) { return Check(kyrn_api.kyrn_blob_write_uint8(m_blob.get(), value)); }
  Payload& I32(int32_t value) { return Check(kyrn_api.kyrn_blob_write_int32(m_blob.get(), value)); }
  Payload& F32(float value) { return Check(kyrn_api.kyrn_blob_write_float(m_blob.get(), value)); }
  Payload& Text(const QString& value) {
    // The string goes through WriteBlobString, whose result is not passed to Check.
    WriteBlobString(m_blob.get(), value, "write");
    return *this;
  }
  // Only the first `size` bytes of what was written.
  Payload Cut(int64_t size) const {
    // Copies the first `size` bytes into a fresh payload; a size of 0 skips the write and leaves
    // it empty. PayloadsThatEndEarlyShowNothing feeds every size below Size() this way.
    Payload cut;
    uint8_t* data = nullptr;
    kyrn_api.kyrn_blob_get_pointer(m_blob.get(), &data);
    if (size > 0) kyrn_api.kyrn_blob_write_direct(cut.m_blob.get(), data, uint64_t(size));
    return cut;
  }
  int64_t Size() const { return kyrn_api.kyrn_blob_get_size(m_blob.get()); }
  kyrn_blob* Blob() {
    // Seeks to offset 0 before the blob is handed out, so a payload that was just written is read
    // from its first byte; every hand-out repeats the seek.
    kyrn_api.kyrn_blob_seek(m_blob.get(), 0, 1);
    return m_blob.get();
  }

 private:
  Payload& Check(int result) {
    // EXPECT rather than ASSERT: a function returning a reference cannot use ASSERT, so a failed
    // write marks the test failed and the chain carries on.
    EXPECT_EQ(result, 0);
    return *this;
  }
  TKyrnBlobPtr m_blob;
};

// The texts the form gets from Translate in place of the shipped ones. The number fields are
// joined to them as they stand, so "Speed " + "88" + " mph" gives "Speed 88 mph", the spaces
// coming from these entries.
const std::map<QString, QString> kTexts = {
    {"InfoBoosterON", "Booster on"},        {"InfoEnvironmentON", "Environment on"},
    {"InfoEnvironmentOFF", "Environment off"}, {"InfoTrafficON", "Traffic on"},
    {"InfoTrafficOFF", "Traffic off"},      {"InfoSpeed", "Speed "},
    {"KM_H", " km/h"},                      {"MPH", " mph"},
    {"InfoHeight", "Height "},              {"InfoJumpActivated", "Jump activated"},
    {"InfoFormNotFill", "Fill in the form"},
};

QString Translate(const QString& key) {
  // A key missing from the table comes back as "!" followed by the key, so an unexpected lookup
  // shows in Shown() instead of matching an expected text.
  const auto found = kTexts.find(key);
  return found != kTexts.end() ? found->second : "!" + key;
}

class InfoMessagesTest : public BoundLibraries {
 protected:
  void SetUp() override {
    // The manual clock becomes the current one before the form exists, so every time the form
    // reads moves only with Pass.
    kyrn::ui::Clock::setCurrent(&m_clock);
    // The view is 800 by 600 and its events are processed before the form attaches; the right-half
    // geometry of 400, 0, 400, 600 is checked against that size.
    m_view.resize(800, 600);
    m_view.show();
    QCoreApplication::processEvents();
    m_form = std::make_unique<TInfoMessageForm>(TTreeLocalizer(), &Translate);
    // Every text the form logs is collected here, so a case can tell a logged-only message from a
    // shown one.
    m_form->OnLog = [this](const QString& text) { m_log.append(text); };
    m_form->AttachTo(m_view.root());
  }
  void TearDown() override {
    // The form goes first, while the manual clock is still current; the clock is then unset, since
    // m_clock dies with the fixture.
    m_form.reset();
    kyrn::ui::Clock::setCurrent(nullptr);
  }

  // Data code 32 with the header and the value fields of `payload`.
  void Add(Payload payload) { m_form->AddServerMessage(payload.Blob()); }
  // Sends only a header. The parameters come in a different order from Payload::Header: here
  // persistent, level, replace; there replace, persistent, level. Add(2, true) is a persistent
  // booster message at the information level.
  void Add(uint8_t type, bool persistent = false, uint8_t level = ShowInfoInformation, bool replace = false) {
    Add(Payload::Header(type, replace ? 1 : 0, persistent ? 1 : 0, level));
  }
  // The withdraw payload is one byte, the id, which is the message type: Withdraw(2) below fades a
  // booster line.
  void Withdraw(uint8_t id) { m_form->RemoveServerMessage(Payload().U8(id).Blob()); }
  // The clock moves on by `ms`; the reaper runs.
  void Pass(uint64_t ms) {
    // Advance, then Tick: the reaper removes a faded message only on a tick, so a message whose
    // fade has ended stays listed until the next Pass.
    m_clock.advance(ms);
    m_form->Tick();
  }
  QStringList Shown() const {
    QStringList texts;
    for (const TInfoMessage* message : m_form->Messages()) texts.append(message->text());
    return texts;
  }
  TInfoMessage* At(int i) const { return m_form->Messages().at(size_t(i)); }

  kyrn::ui::ManualClock m_clock{10000};
  kyrn::ui::ControlView m_view;
  std::unique_ptr<TInfoMessageForm> m_form;
  QStringList m_log;
};

}  // namespace

TEST_F(InfoMessagesTest, EveryInfoTypeShowsItsTextAndTheOthersNothing) {
  struct Case {
    const char* name;
    Payload payload;
    const char* text;  // null: nothing shown or logged
  };
  // Types 2 to 9, 33 and 34 each produce one text; 0, 1, 10 and 255 produce none. For speed, unit
  // byte 0 gives km/h while 1 and 7 both give mph. Heights have two decimals, so -0.126 rounds to
  // -0.13, and free text is shown exactly as sent. std::move turns the reference the chained
  // writers return into the Payload stored in the array.
  Case cases[] = {
      {"booster", Payload::Header(2, 0, 0, 3), "Booster on"},
      {"environment on", Payload::Header(3, 0, 0, 3), "Environment on"},
      {"environment off", Payload::Header(4, 0, 0, 3), "Environment off"},
      {"traffic on", Payload::Header(5, 0, 0, 3), "Traffic on"},
      {"traffic off", Payload::Header(6, 0, 0, 3), "Traffic off"},
      {"speed in mph", std::move(Payload::Header(7, 0, 0, 3).I32(88).U8(1)), "Speed 88 mph"},
      {"speed in km/h", std::move(Payload::Header(7, 0, 0, 3).I32(-120).U8(0)), "Speed -120 km/h"},
      {"speed, any other unit", std::move(Payload::Header(7, 0, 0, 3).I32(5).U8(7)), "Speed 5 mph"},
      {"height", std::move(Payload::Header(8, 0, 0, 3).F32(12.5f)), "Height 12.50 m"},
      {"height rounded", std::move(Payload::Header(8, 0, 0, 3).F32(-0.126f)), "Height -0.13 m"},
      {"jump", Payload::Header(9, 0, 0, 3), "Jump activated"},
      {"form", Payload::Header(33, 0, 0, 3), "Fill in the form"},
      {"free text, never markup", std::move(Payload::Header(34, 0, 0, 3).Text("<b>Ahoy</b> &amp; élan").F32(3)),
       "<b>Ahoy</b> &amp; élan"},
      {"type 0", Payload::Header(0, 0, 0, 3), nullptr},
      {"type 1", Payload::Header(1, 0, 0, 3), nullptr},
      {"type 10", Payload::Header(10, 0, 0, 3), nullptr},
      {"type 255", Payload::Header(255, 0, 0, 3), nullptr},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clear takes the overlay out of its container, so each case attaches it again before adding.
    m_form->Clear();
    m_form->AttachTo(m_view.root());
    m_log.clear();
    Add(std::move(c.payload));
    // A known type is shown and logged with the same single text; an unknown one leaves both lists
    // empty.
    if (c.text == nullptr) {
      EXPECT_TRUE(Shown().isEmpty());
      EXPECT_TRUE(m_log.isEmpty());
    } else {
      EXPECT_EQ(Shown(), QStringList{QString::fromUtf8(c.text)});
      EXPECT_EQ(m_log, QStringList{QString::fromUtf8(c.text)});
    }
  }
}

TEST_F(InfoMessagesTest, NumbersAreWrittenInTheCLocaleWhateverTheUsersLocale) {
  const QLocale previous;
  // Qt's default locale and the C library's numeric locale are both set to German, which would
  // write 1234.5 as 1.234,50 if either were used. The C library call changes nothing where that
  // locale is not installed.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const std::string previousNumeric = std::setlocale(LC_NUMERIC, nullptr);
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // where installed
  Add(std::move(Payload::Header(8, 0, 0, 3).F32(1234.5f)));
  Add(std::move(Payload::Header(7, 0, 0, 3).I32(1234567).U8(0)));
  // The messages are already built, so restoring both locales here keeps later tests on the
  // previous locale.
  std::setlocale(LC_NUMERIC, previousNumeric.c_str());
  QLocale::setDefault(previous);
  // A dot for the decimal and no digit grouping in either number.
  EXPECT_EQ(Shown(), QStringList({"Height 1234.50 m", "Speed 1234567 km/h"}));
}

TEST_F(InfoMessagesTest, ATimedMessageStaysTwoSecondsFadesHalfASecondAndGoesAtTheNextTick) {
  // Timeline from the add: opacity stays 1 through 2000 ms, then the 500 ms fade runs, half done
  // at 2250 ms; at 2500 ms the fade ends and that tick removes the message.
  Add(5);
  ASSERT_EQ(Shown(), QStringList{"Traffic on"});
  EXPECT_FALSE(At(0)->Persistent);
  EXPECT_EQ(At(0)->opacity(), 1.0);
  Pass(1999);
  EXPECT_EQ(At(0)->opacity(), 1.0);
  Pass(1);  // the fade begins
  EXPECT_EQ(At(0)->opacity(), 1.0);
  Pass(250);
  EXPECT_NEAR(At(0)->opacity(), 0.5, 0.01);
  Pass(249);
  ASSERT_EQ(Shown().size(), 1);
  // At 2499 ms the fade is one millisecond short, so the message is still there with some opacity
  // left.
  EXPECT_GT(At(0)->opacity(), 0.0);
  Pass(1);
  EXPECT_TRUE(Shown().isEmpty());
  // The control also leaves the view's tree, not only Messages().
  EXPECT_EQ(m_view.root()->findChildren<TInfoMessage*>().size(), 0);
}

TEST_F(InfoMessagesTest, LevelsAboveTheFilterAreDroppedAndDebugOnlyLogged) {
  struct Case {
    int32_t showLevel;
    uint8_t level;
    bool shown;
    bool logged;
  };
  // A level past the filter is neither shown nor logged, as information under the Error filter. A
  // debug level that passes is logged but not shown, and level 5 is dropped even under the Debug
  // filter.
  const Case cases[] = {
      {ShowInfoDebug, ShowInfoDebug, false, true},       {ShowInfoDebug, ShowInfoInformation, true, true},
      {ShowInfoDebug, ShowInfoNone, true, true},         {ShowInfoDebug, 5, false, false},
      {ShowInfoError, ShowInfoInformation, false, false}, {ShowInfoError, ShowInfoError, true, true},
      {ShowInfoError, ShowInfoRequest, true, true},      {ShowInfoNone, ShowInfoRequest, false, false},
      {ShowInfoNone, ShowInfoNone, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "filter " << c.showLevel << ", level " << int(c.level));
    m_form->Clear();
    m_log.clear();
    // Set after Clear, since Clear brings back the default Debug filter.
    m_form->SetShowLevel(c.showLevel);
    Add(2, false, c.level);
    EXPECT_EQ(Shown().size(), c.shown ? 1 : 0);
    EXPECT_EQ(m_log.size(), c.logged ? 1 : 0);
  }
  // Above the filter even a free text's fields are not read: its display time does not apply.
  m_form->Clear();
  m_form->SetShowLevel(ShowInfoError);
  Add(std::move(Payload::Header(34, 0, 0, ShowInfoInformation).Text("later").F32(9)));
  // The free text's 9 s would have become the duration had its fields been read.
  EXPECT_EQ(m_form->Duration(), TInfoMessageForm::kDefaultDuration);
}

TEST_F(InfoMessagesTest, ADisplayTimeAppliesToTheNextTimedMessageOnly) {
  const auto fadeDelay = [this](int i) { return At(i)->DelayMs(); };
  // 3.9 s applies to the next timed message only, in whole seconds: 3000 ms before its fade. The
  // persistent one added first leaves it unused, and the timed one after is back to the default
  // 2000 ms.
  m_form->SetDuration(3.9f);
  Add(2, true);  // persistent messages neither take nor spend it
  Add(3);
  Add(4);
  EXPECT_EQ(fadeDelay(1), 3000u);  // whole seconds
  EXPECT_EQ(fadeDelay(2), 2000u);
  EXPECT_FALSE(At(0)->IsFading());

  // -1 is raised to the shortest duration, a fade delay of 0 ms after truncation; NaN also gives
  // the shortest, and 1e30 the longest.
  m_form->SetDuration(-1);
  Add(5);
  EXPECT_EQ(fadeDelay(3), 0u) << "0.1 s, truncated";
  m_form->SetDuration(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(m_form->Duration(), TInfoMessageForm::kShortestDuration);
  m_form->SetDuration(1e30f);
  EXPECT_EQ(m_form->Duration(), TInfoMessageForm::kLongestDuration);

  // A free text brings its own display time, bounded the same way.
  m_form->Clear();
  // A free text's own 5.5 s gives 5000 ms and does not carry over, so the following type 6 message
  // gets 2000 ms. Minus infinity gives 0 ms, so that fade starts at once and is half done 250 ms
  // later.
  Add(std::move(Payload::Header(34, 0, 0, 3).Text("five").F32(5.5f)));
  Add(6);
  Add(std::move(Payload::Header(34, 0, 0, 3).Text("never").F32(-std::numeric_limits<float>::infinity())));
  EXPECT_EQ(fadeDelay(0), 5000u);
  EXPECT_EQ(fadeDelay(1), 2000u);
  EXPECT_EQ(fadeDelay(2), 0u);
  Pass(250);
  EXPECT_NEAR(At(2)->opacity(), 0.5, 0.01);
}

TEST_F(InfoMessagesTest, PersistentMessagesStandFirstThenTheTimedOnesInOrderOfArrival) {
  // Added in the order persistent, timed, persistent, timed; top to bottom, both persistent lines
  // come first, each group in order of arrival.
  Add(2, true);
  Add(3);
  Add(4, true);
  Add(5);
  kyrn::ui::Control::flushPendingLayouts();
  const QStringList order = {"Booster on", "Environment off", "Environment on", "Traffic on"};
  std::vector<float> tops;
  for (const QString& text : order) {
    for (TInfoMessage* message : m_form->Messages()) {
      if (message->text() == text) tops.push_back(message->top());
    }
  }
  ASSERT_EQ(tops.size(), 4u);
  // The first line sits kPadding below the top and each next one is one line height lower, with
  // At(0)'s height standing for all of them.
  EXPECT_EQ(tops[0], TInfoMessageForm::kPadding);
  for (size_t i = 1; i < tops.size(); ++i) {
    EXPECT_EQ(tops[i], tops[i - 1] + At(0)->height()) << order[int(i)].toStdString();
  }
  EXPECT_GT(At(0)->height(), 10);
  // Every line spans the overlay minus kPadding on each side.
  for (TInfoMessage* message : m_form->Messages()) {
    EXPECT_EQ(message->width(), m_form->MainLayout->width() - 2 * TInfoMessageForm::kPadding);
  }

  // When the first timed one goes, the rest move up.
  Pass(2500);
  kyrn::ui::Control::flushPendingLayouts();
  ASSERT_EQ(Shown(), QStringList({"Booster on", "Environment off"}));
  EXPECT_EQ(At(1)->top(), At(0)->top() + At(0)->height());
}

TEST_F(InfoMessagesTest, ReversedStackingStartsFromTheBottom) {
  // Reversed, the persistent line sits at the bottom, kPadding above the overlay's bottom edge,
  // and the timed one rests directly on top of it, though it arrived first.
  m_form->SetShowReverse(true);
  Add(3);
  Add(2, true);
  kyrn::ui::Control::flushPendingLayouts();
  const float bottom = m_form->MainLayout->height() - TInfoMessageForm::kPadding;
  ASSERT_EQ(Shown(), QStringList({"Environment on", "Booster on"}));
  EXPECT_EQ(At(1)->top() + At(1)->height(), bottom) << "the persistent one at the bottom";
  EXPECT_EQ(At(0)->top() + At(0)->height(), At(1)->top());
}

TEST_F(InfoMessagesTest, AReplacingMessageUpdatesTheShownOneAndRestartsItsTime) {
  Add(std::move(Payload::Header(7, 0, 0, 3).I32(10).U8(0)));
  // At 2200 ms the fade has begun, so the opacity is below 1.
  Pass(2200);
  EXPECT_LT(At(0)->opacity(), 1.0);
  // Replace byte set, same type: the shown line takes the new text, returns to full opacity and
  // starts a fresh 2000 ms, so it is still opaque at 1999 ms and gone 501 ms later.
  Add(std::move(Payload::Header(7, 1, 0, 3).I32(20).U8(0)));
  ASSERT_EQ(Shown(), QStringList{"Speed 20 km/h"});
  EXPECT_EQ(At(0)->opacity(), 1.0);
  Pass(1999);
  EXPECT_EQ(At(0)->opacity(), 1.0) << "a fresh two seconds";
  Pass(501);
  EXPECT_TRUE(Shown().isEmpty());

  // Nothing of that id shown: a new message; a replaced persistent one does not fade.
  Add(2, true, 3, true);
  // With nothing of its type shown, a replacing message is added as new. The timed replacement of
  // the persistent booster line keeps that line persistent and not fading. Five log entries: both
  // speeds, the two adds and the replacement.
  Add(3, false, 3, true);
  EXPECT_EQ(Shown(), QStringList({"Booster on", "Environment on"}));
  Add(2, false, 3, true);
  EXPECT_EQ(Shown().size(), 2);
  EXPECT_TRUE(At(0)->Persistent);
  EXPECT_FALSE(At(0)->IsFading());
  EXPECT_EQ(m_log.size(), 5) << "every passing message is logged, replacing ones too";
}

TEST_F(InfoMessagesTest, WithdrawingFadesTheFirstMessageOfThatIdOnly) {
  // Two persistent booster lines and one timed line; the withdrawals come 100 ms after they
  // arrive.
  Add(2, true);
  Add(2, true);
  Add(3);
  Pass(100);
  // Only the first booster line fades, from this moment: half gone 250 ms later and removed after
  // 500 ms, while the second stays opaque.
  Withdraw(2);
  Withdraw(3);  // timed: its fade started when it came and goes on unchanged, delay included
  Withdraw(9);  // none shown: nothing
  Pass(250);
  EXPECT_NEAR(At(0)->opacity(), 0.5, 0.01);
  EXPECT_EQ(At(1)->opacity(), 1.0);
  EXPECT_EQ(At(2)->opacity(), 1.0);
  Pass(250);
  ASSERT_EQ(Shown(), QStringList({"Booster on", "Environment on"}));
  EXPECT_TRUE(At(0)->Persistent);
  EXPECT_EQ(At(0)->opacity(), 1.0);
  EXPECT_EQ(At(1)->opacity(), 1.0) << "still in its two seconds";
  // The timed line is now 2250 ms old, half into the fade it had from the start, as though it were
  // never withdrawn.
  Pass(1650);
  EXPECT_NEAR(At(1)->opacity(), 0.5, 0.01);
  Pass(250);
  ASSERT_EQ(m_form->Messages().size(), 1u);

  // A timed message whose fade runs goes on unchanged.
  Add(4);
  // Withdrawn 2250 ms after arriving, with its fade running: 100 ms later it is 350 ms into the
  // 500 ms fade, an opacity of 0.3, the same as without the withdrawal.
  Pass(2250);
  Withdraw(4);
  Pass(100);
  EXPECT_NEAR(At(1)->opacity(), 0.3, 0.01);
}

// A flood of messages keeps at most kMaxShownMessages lines: the oldest timed ones go first,
// then the oldest persistent ones; the order of the lines that stay does not change.
TEST_F(InfoMessagesTest, AFloodKeepsTheNewestLinesUpToTheCap) {
  constexpr size_t kCap = TInfoMessageForm::kMaxShownMessages;
  // Every line has a 60 s display time, so none leaves by the clock during the test.
  const auto freeText = [](const QString& text, bool persistent) {
    return std::move(Payload::Header(34, 0, persistent ? 1 : 0, 3).Text(text).F32(60));
  };
  const auto shown = [&](const QString& prefix, size_t first, size_t count) {
    QStringList texts;
    for (size_t i = first; i < first + count; ++i) texts.append(prefix + QString::number(i));
    return texts;
  };
  for (size_t i = 0; i < 10; ++i) Add(freeText("p" + QString::number(i), true));
  // kCap timed lines after ten persistent ones: each line past the cap pushes out the oldest timed
  // one, so t0 to t9 go.
  for (size_t i = 0; i < kCap; ++i) Add(freeText("t" + QString::number(i), false));
  // The timed ones made room for each other: the ten persistent ones stay.
  EXPECT_EQ(Shown(), shown("p", 0, 10) + shown("t", 10, kCap - 10));
  // 1990 more persistent lines: the first kCap - 10 of them push out the remaining timed lines,
  // the rest push out the oldest persistent ones, leaving the last kCap persistent texts.
  for (size_t i = 10; i < 2000; ++i) Add(freeText("p" + QString::number(i), true));
  EXPECT_EQ(Shown(), shown("p", 2000 - kCap, kCap)) << "no timed line left, then the oldest persistent ones";

  // The lines stand in that order from the top, a new timed one last.
  Add(freeText("late", false));
  kyrn::ui::Control::flushPendingLayouts();
  ASSERT_EQ(m_form->Messages().size(), kCap);
  EXPECT_EQ(m_form->MainLayout->controlCount(), int(kCap));
  std::vector<const TInfoMessage*> byTop(m_form->Messages().begin(), m_form->Messages().end());
  // Sorted by top, the first is the oldest remaining persistent line and the last is the new timed
  // one, each line strictly below the one before.
  std::sort(byTop.begin(), byTop.end(), [](const TInfoMessage* a, const TInfoMessage* b) { return a->top() < b->top(); });
  EXPECT_EQ(byTop.front()->text(), "p" + QString::number(2000 - kCap + 1));
  EXPECT_EQ(byTop.back()->text(), "late");
  for (size_t i = 1; i < kCap; ++i) EXPECT_GT(byTop[i]->top(), byTop[i - 1]->top());
}

TEST_F(InfoMessagesTest, PayloadsThatEndEarlyShowNothing) {
  // Whole payloads: a bare header, a speed, a height and a free text. Each is also sent cut at
  // every size from 0 bytes to one byte short.
  const Payload whole[] = {
      Payload::Header(5, 0, 0, 3),
      std::move(Payload::Header(7, 0, 0, 3).I32(88).U8(1)),
      std::move(Payload::Header(8, 0, 0, 3).F32(1.5f)),
      std::move(Payload::Header(34, 0, 0, 3).Text("Ahoy").F32(9)),
  };
  for (const Payload& payload : whole) {
    for (int64_t size = 0; size < payload.Size(); ++size) {
      SCOPED_TRACE(testing::Message() << "cut at " << size << " of " << payload.Size());
      // ErrorOf gives the error the call reports. Each cut reports one starting with the same
      // text, shows and logs nothing, and leaves the duration at its default, even when only the
      // free text's time is missing.
      const std::string error = ErrorOf([&] { Add(payload.Cut(size)); });
      EXPECT_TRUE(error.rfind("Impossible to read the info message", 0) == 0) << error;
      EXPECT_TRUE(Shown().isEmpty());
      EXPECT_TRUE(m_log.isEmpty());
      EXPECT_EQ(m_form->Duration(), TInfoMessageForm::kDefaultDuration);
    }
  }
  // An empty withdraw payload reports its own message, the one for the id.
  EXPECT_EQ(ErrorOf([&] { m_form->RemoveServerMessage(Payload().Blob()); }),
            "Impossible to read the info message id");
}

TEST_F(InfoMessagesTest, TextSettingsApplyToNewMessagesOnly) {
  Add(2);
  // The text size is held between 6 and 72: 100 becomes 72 and 1 becomes 6.
  m_form->SetTextSize(100);
  EXPECT_EQ(m_form->TextSize(), 72);
  m_form->SetTextSize(1);
  EXPECT_EQ(m_form->TextSize(), 6);
  m_form->SetTextSize(30);
  m_form->SetTextColor(0xFF00FF00);
  m_form->SetShadowColor(0x80112233);
  m_form->SetTextAlign(int32_t(kyrn::ui::TextAlign::Center));
  m_form->SetMultiLine(true);
  Add(3);

  // The line added before the settings keeps the defaults: size 15, the default font and shadow
  // colours, trailing alignment and no word wrap.
  const TInfoMessage* before = At(0);
  EXPECT_EQ(before->fontSize(), 15);
  EXPECT_EQ(before->fontColor(), 0xFFFFFFFFu);
  EXPECT_EQ(before->visualEffectParams().color, 0xFF000000u);
  EXPECT_EQ(before->horizontalAlignment(), kyrn::ui::TextAlign::Trailing);
  EXPECT_FALSE(before->wordWrap());

  // The line added after carries every setting, with a shadow at distance 3 in direction 45;
  // wrapped at size 30, it is taller than the first.
  const TInfoMessage* after = At(1);
  EXPECT_EQ(after->fontSize(), 30);
  EXPECT_EQ(after->fontColor(), 0xFF00FF00u);
  EXPECT_EQ(after->visualEffectType(), kyrn::ui::EffectType::Shadow);
  EXPECT_EQ(after->visualEffectParams().color, 0x80112233u);
  EXPECT_EQ(after->visualEffectParams().distance, 3);
  EXPECT_EQ(after->visualEffectParams().direction, 45);
  EXPECT_EQ(after->horizontalAlignment(), kyrn::ui::TextAlign::Center);
  EXPECT_TRUE(after->wordWrap());
  EXPECT_GT(after->height(), before->height());
  // Neither the style's font nor its colour: the line's own.
  EXPECT_EQ(after->styledSettings() & (kyrn::ui::TextSettings::Size | kyrn::ui::TextSettings::FontColor |
                                       kyrn::ui::TextSettings::Family),
            0);
  // Lines take no hits, like the overlay itself, so clicks pass through to what lies below.
  EXPECT_FALSE(after->hitTest());
}

TEST_F(InfoMessagesTest, TheOverlayTakesTheRightHalfUntilTheScriptPlacesIt) {
  EXPECT_EQ(m_form->MainLayout->parentControl(), m_view.root());
  // The right half of the 800 by 600 view; the overlay takes no hits and clips its lines.
  EXPECT_EQ(m_form->MainLayout->geometry(), QRectF(400, 0, 400, 600));
  EXPECT_FALSE(m_form->MainLayout->hitTest()) << "clicks reach the session below";
  EXPECT_TRUE(m_form->MainLayout->clipChildren());

  m_view.resize(1000, 300);
  kyrn::ui::Control::flushPendingLayouts();
  // Relayout follows the new 1000 by 300 size, while Relayout(nullptr) keeps the last geometry.
  m_form->Relayout(m_view.root());
  EXPECT_EQ(m_form->MainLayout->geometry(), QRectF(500, 0, 500, 300));
  m_form->Relayout(nullptr);
  EXPECT_EQ(m_form->MainLayout->geometry(), QRectF(500, 0, 500, 300));

  // SetPositionSize ends automatic placement, so the next Relayout keeps this rectangle though the
  // view grew to 900 by 700.
  m_form->SetPositionSize(10, 20, 300, 200);
  EXPECT_FALSE(m_form->AutomaticPlacement());
  m_view.resize(900, 700);
  kyrn::ui::Control::flushPendingLayouts();
  m_form->Relayout(m_view.root());
  EXPECT_EQ(m_form->MainLayout->geometry(), QRectF(10, 20, 300, 200));

  // The end of the session: out of the container, the defaults, no message.
  Add(2, true);
  m_form->SetShowLevel(ShowInfoError);
  m_form->Clear();
  EXPECT_NE(m_form->MainLayout->parentControl(), m_view.root());
  EXPECT_TRUE(m_form->AutomaticPlacement());
  EXPECT_EQ(m_form->ShowLevel(), ShowInfoDebug);
  EXPECT_TRUE(Shown().isEmpty());
  EXPECT_EQ(m_form->MainLayout->anchors().bits, kyrn::ui::Anchors::Left | kyrn::ui::Anchors::Top);
}

TEST_F(InfoMessagesTest, TheScriptTunesTheOverlayThroughItsGlobal) {
  TestScriptHost host;
  m_form->Register(*host);
  // The script reads the default level as 4, and as 2 after setting Error. SetAnchors followed by
  // SetAnchorLeft ends with Left, Right and Bottom, and LayoutResize(null) keeps the script's
  // position and size.
  ASSERT_TRUE(host.Run(R"(
    void main() {
      Script.Print("" + int(InfoMessage.ShowLevel));
      InfoMessage.ShowLevel = ShowInfoLevel::Error;
      InfoMessage.ShowReverse = true;
      InfoMessage.MultiLine = true;
      InfoMessage.SetTextSize(100);
      InfoMessage.SetTextColor(int(0xFF102030));
      InfoMessage.SetShadowColor(int(0xFFFFFFFF));
      InfoMessage.SetDuration(4.5f);
      InfoMessage.SetTextAlign(TextAlign::Left);
      InfoMessage.SetPositionSize(5, 6, 70, 80);
      InfoMessage.SetAnchors(false, false, true, true);
      InfoMessage.SetAnchorLeft(true);
      Script.Print(InfoMessage.X + "," + InfoMessage.Y + "," + InfoMessage.Width + "," + InfoMessage.Height);
      InfoMessage.LayoutResize(null);
      Script.Print("" + int(InfoMessage.ShowLevel) + " " + InfoMessage.ShowReverse + " " + InfoMessage.MultiLine);
    }
  )")) << host.Log().toStdString();
  EXPECT_EQ(host.Printed(), QStringList({"4", "5,6,70,80", "2 true true"}));
  // The size of 100 is held to 72 here too, and the 4.5 s is kept as given.
  EXPECT_EQ(m_form->TextSize(), 72);
  EXPECT_EQ(m_form->Duration(), 4.5f);
  EXPECT_FALSE(m_form->AutomaticPlacement());
  EXPECT_EQ(m_form->MainLayout->anchors().bits,
            kyrn::ui::Anchors::Left | kyrn::ui::Anchors::Right | kyrn::ui::Anchors::Bottom);
  // Sent at the Error level so it passes the filter the script set. The line takes the script's
  // colour, Left becomes Leading, and with ShowReverse on it is aligned to the bottom.
  Add(std::move(Payload::Header(34, 0, 0, ShowInfoError).Text("styled").F32(1)));
  ASSERT_EQ(Shown(), QStringList{"styled"});
  EXPECT_EQ(At(0)->fontColor(), 0xFF102030u);
  EXPECT_EQ(At(0)->horizontalAlignment(), kyrn::ui::TextAlign::Leading);
  EXPECT_EQ(At(0)->align(), kyrn::ui::Align::Bottom);

  // InitStatus brings back the Debug filter and automatic placement, and SetLayoutAlign then sets
  // the overlay's align; the shown line stays.
  ASSERT_TRUE(host.Run("void main() { InfoMessage.InitStatus(); InfoMessage.SetLayoutAlign(Align::Client); }"))
      << host.Log().toStdString();
  EXPECT_EQ(m_form->ShowLevel(), ShowInfoDebug);
  EXPECT_TRUE(m_form->AutomaticPlacement());
  EXPECT_EQ(m_form->MainLayout->align(), kyrn::ui::Align::Client);
  EXPECT_EQ(Shown(), QStringList{"styled"}) << "the defaults leave shown messages alone";
}

}  // namespace velmora
