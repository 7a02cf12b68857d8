/*
 * Shows short info lines sent by the server over a session's screen and lets scripts change how
 * they look. A payload goes through AddServerMessage to ShowMessage, where BuildInfoText turns its
 * type byte and value fields into text; CreateMessage then makes a label for it and Place orders
 * it. Two timers share the list of lines: m_frames steps the fades while any runs, and m_reaper
 * deletes lines that have faded out, stopping once none is left. The settings (level, colours,
 * size, duration, placement) are kept in the form and apply to lines created afterwards. The
 * script natives forward to those setters, with the form as their last argument.
 */
#include "forms/InfoMessageUnit.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <iterator>

#include <KyrnScriptGUIControls.h>
#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>
#include <kyrn_toolkit/Clock.h>

#include "binding/Kyrn.h"
#include "modules/ScriptMethodRow.h"
#include "utils/ClientError.h"
#include "utils/Utils.h"

namespace velmora {

namespace {

// Thrown whenever a value field of the payload cannot be read, by ReadValue as well as FreeText.
const QString kValueError = QStringLiteral("Impossible to read the info message value");

// ---- the texts of the info types --------------------------------------------------------------

template <class T, class Read>
T ReadValue(kyrn_blob* blob, Read read) {
  // Reads one field with the given blob reader; any nonzero return throws, so a short payload
  // shows nothing.
  T value{};
  if (read(blob, &value) != 0) throw TClientError(kValueError);
  return value;
}

// The fields are read in payload order: an int32 speed, then a unit byte where 0 picks "KM_H" and
// any other value "MPH". For example, 90 and 0 give translate("InfoSpeed") + "90" +
// translate("KM_H").
QString SpeedText(kyrn_blob* value, const TTextTranslator& translate) {
  const int32_t speed = ReadValue<int32_t>(value, kyrn_api.kyrn_blob_read_int32);
  const uint8_t unit = ReadValue<uint8_t>(value, kyrn_api.kyrn_blob_read_uint8);
  return translate("InfoSpeed") + QString::number(speed) + translate(unit == 0 ? "KM_H" : "MPH");
}

// One float, printed with two decimals: 1.5 becomes "1.50 m".
QString HeightText(kyrn_blob* value, const TTextTranslator& translate) {
  const float height = ReadValue<float>(value, kyrn_api.kyrn_blob_read_float);
  // asprintf formats in the C locale whatever the user's locale is.
  return translate("InfoHeight") + QString::asprintf("%.2f", double(height)) + QStringLiteral(" m");
}

// A row sets either Key or Text; BuildInfoText calls Text when it is set and otherwise translates
// Key.
struct TInfoTypeRow {
  uint8_t Type;
  const char* Key;  // the whole text, for the types without value fields
  QString (*Text)(kyrn_blob* value, const TTextTranslator& translate);
};

// A type byte found neither here nor as kFreeTextType yields no text.
const TInfoTypeRow kInfoTypes[] = {
    {2, "InfoBoosterON", nullptr},       {3, "InfoEnvironmentON", nullptr}, {4, "InfoEnvironmentOFF", nullptr},
    {5, "InfoTrafficON", nullptr},       {6, "InfoTrafficOFF", nullptr},    {7, nullptr, &SpeedText},
    {8, nullptr, &HeightText},           {9, "InfoJumpActivated", nullptr}, {33, "InfoFormNotFill", nullptr},
};

// Kept out of kInfoTypes because it carries its own text and display duration.
constexpr uint8_t kFreeTextType = 34;

// Reads the string and then its float duration; the text is cut to kMaxInfoTextLength characters,
// while the duration stays unbounded until ShowMessage passes it through BoundedDuration.
TInfoText FreeText(kyrn_blob* value) {
  QString text = ReadBlobString(value, kValueError);
  const float duration = ReadValue<float>(value, kyrn_api.kyrn_blob_read_float);
  if (text.size() > kMaxInfoTextLength) text.truncate(kMaxInfoTextLength);
  return {text, duration};
}

// Zero, negative and NaN values give the shortest duration, because NaN fails the comparison;
// values above the longest are lowered to it. For example, -1 gives kShortestDuration.
float BoundedDuration(float seconds) {
  if (!(seconds > 0)) return TInfoMessageForm::kShortestDuration;  // also no number
  return std::min(seconds, TInfoMessageForm::kLongestDuration);
}

// ---- script natives (the form is the last argument) -------------------------------------------

using Form = TInfoMessageForm;

// The form comes last in every native so that KyrnObjLast can bind it as the object the script
// calls on.
int32_t ScriptGetShowLevel(Form* f) { return f->ShowLevel(); }
void ScriptSetShowLevel(int32_t value, Form* f) { f->SetShowLevel(value); }
bool ScriptGetShowReverse(Form* f) { return f->ShowReverse(); }
void ScriptSetShowReverse(bool value, Form* f) { f->SetShowReverse(value); }
bool ScriptGetMultiLine(Form* f) { return f->MultiLine(); }
void ScriptSetMultiLine(bool value, Form* f) { f->SetMultiLine(value); }
void ScriptSetPositionSize(int32_t left, int32_t top, int32_t width, int32_t height, Form* f) {
  f->SetPositionSize(left, top, width, height);
}
void ScriptSetTextSize(int32_t value, Form* f) { f->SetTextSize(value); }
// Scripts pass colours as int, and the bits are reused as ARGB, so -1 becomes 0xFFFFFFFF.
void ScriptSetTextColor(int32_t value, Form* f) { f->SetTextColor(uint32_t(value)); }
void ScriptSetShadowColor(int32_t value, Form* f) { f->SetShadowColor(uint32_t(value)); }
void ScriptSetDuration(float value, Form* f) { f->SetDuration(value); }
// One instantiation per side, so that each SetAnchorX script method has a native of its own.
template <uint8_t Anchor>
void ScriptSetAnchor(bool on, Form* f) {
  f->SetAnchor(Anchor, on);
}
void ScriptSetAnchors(bool left, bool top, bool right, bool bottom, Form* f) {
  f->SetAnchor(kyrn::ui::Anchors::Left, left);
  f->SetAnchor(kyrn::ui::Anchors::Top, top);
  f->SetAnchor(kyrn::ui::Anchors::Right, right);
  f->SetAnchor(kyrn::ui::Anchors::Bottom, bottom);
}
void ScriptSetLayoutAlign(int32_t value, Form* f) { f->SetLayoutAlign(value); }
void ScriptSetTextAlign(int32_t value, Form* f) { f->SetTextAlign(value); }
// Converts to int32 without overflow: 2147483520 is the largest float below 2^31, and infinities
// and NaN give 0. For example, 3.9 gives 3.
int32_t Truncated(float value) {
  return std::isfinite(value) ? int32_t(std::clamp(value, -2147483648.0f, 2147483520.0f)) : 0;
}
// The layout is settled first so that a pending realignment shows in the numbers returned.
template <float (kyrn::ui::Control::*Get)() const>
int32_t ScriptGetGeometry(Form* f) {
  f->MainLayout->settleLayout();
  return Truncated((f->MainLayout->*Get)());
}
// A null parent does nothing, since Relayout returns on null.
void ScriptLayoutResize(TKyrnControl* parent, Form* f) { f->Relayout(parent != nullptr ? &parent->Ui() : nullptr); }
void ScriptInitStatus(Form* f) { f->InitStatus(); }

// After the enum ShowInfoLevel, in this order.
const TScriptMethodRow kScriptMembers[] = {
    {"ShowInfoLevel get_ShowLevel()", KyrnObjLast<&ScriptGetShowLevel>()},
    {"void set_ShowLevel(ShowInfoLevel Value)", KyrnObjLast<&ScriptSetShowLevel>()},
    {"bool get_ShowReverse()", KyrnObjLast<&ScriptGetShowReverse>()},
    {"void set_ShowReverse(bool Value)", KyrnObjLast<&ScriptSetShowReverse>()},
    {"bool get_MultiLine()", KyrnObjLast<&ScriptGetMultiLine>()},
    {"void set_MultiLine(bool Value)", KyrnObjLast<&ScriptSetMultiLine>()},
    {"void SetPositionSize(int left, int top, int width, int height)", KyrnObjLast<&ScriptSetPositionSize>()},
    {"void SetTextSize(int Value)", KyrnObjLast<&ScriptSetTextSize>()},
    {"void SetTextColor(int Value)", KyrnObjLast<&ScriptSetTextColor>()},
    {"void SetShadowColor(int Value)", KyrnObjLast<&ScriptSetShadowColor>()},
    {"void SetDuration(float Value)", KyrnObjLast<&ScriptSetDuration>()},
    {"void SetAnchorLeft(bool left)", KyrnObjLast<&ScriptSetAnchor<kyrn::ui::Anchors::Left>>()},
    {"void SetAnchorTop(bool top)", KyrnObjLast<&ScriptSetAnchor<kyrn::ui::Anchors::Top>>()},
    {"void SetAnchorRight(bool right)", KyrnObjLast<&ScriptSetAnchor<kyrn::ui::Anchors::Right>>()},
    {"void SetAnchorBottom(bool bottom)", KyrnObjLast<&ScriptSetAnchor<kyrn::ui::Anchors::Bottom>>()},
    {"void SetAnchors(bool left, bool top, bool right, bool bottom)", KyrnObjLast<&ScriptSetAnchors>()},
    {"void SetLayoutAlign(Align Value)", KyrnObjLast<&ScriptSetLayoutAlign>()},
    {"void SetTextAlign(TextAlign Value)", KyrnObjLast<&ScriptSetTextAlign>()},
    {"int get_X()", KyrnObjLast<&ScriptGetGeometry<&kyrn::ui::Control::left>>()},
    {"int get_Y()", KyrnObjLast<&ScriptGetGeometry<&kyrn::ui::Control::top>>()},
    {"int get_Width()", KyrnObjLast<&ScriptGetGeometry<&kyrn::ui::Control::width>>()},
    {"int get_Height()", KyrnObjLast<&ScriptGetGeometry<&kyrn::ui::Control::height>>()},
    {"void LayoutResize(Control @Parent)", KyrnObjLast<&ScriptLayoutResize>()},
    {"void InitStatus()", KyrnObjLast<&ScriptInitStatus>()},
};

// Pairs each name of the script enum ShowInfoLevel with its value, for Register.
struct TLevelName {
  const char* name;
  int32_t value;
};
const TLevelName kShowInfoLevels[] = {{"None", ShowInfoNone},
                                      {"Request", ShowInfoRequest},
                                      {"Error", ShowInfoError},
                                      {"Information", ShowInfoInformation},
                                      {"Debug", ShowInfoDebug}};

// Every fade start and step is measured in milliseconds of this clock.
uint64_t Now() { return kyrn::ui::Clock::current().nowMs(); }

}  // namespace

// The free-text type is checked before the table. Table rows give no duration, so the overlay's
// duration is left as it is, and an unknown type gives nullopt, which ShowMessage drops.
std::optional<TInfoText> BuildInfoText(uint8_t type, kyrn_blob* value, const TTextTranslator& translate) {
  if (type == kFreeTextType) return FreeText(value);
  for (const TInfoTypeRow& row : kInfoTypes) {
    if (row.Type != type) continue;
    return TInfoText{row.Text != nullptr ? row.Text(value, translate) : translate(row.Key), std::nullopt};
  }
  return std::nullopt;
}

// ---- one line -----------------------------------------------------------------------------------

TInfoMessage::TInfoMessage(kyrn::ui::Control* owner, uint8_t id, bool persistent)
    : kyrn::ui::Label(owner), Id(id), Persistent(persistent) {
  // Lines are left out of hit testing, like the overlay itself.
  setHitTest(false);
}

// The fade begins delayMs from now. The delay is kept, so a replaced line can restart with the
// same wait.
void TInfoMessage::StartFade(uint64_t delayMs) {
  m_delayMs = delayMs;
  m_fadeStartMs = Now() + delayMs;
  m_fading = true;
  setOpacity(1);
}

void TInfoMessage::FadeNow() {
  // A timed message's fade runs from its creation, its delay included.
  if (m_fading) return;
  // Starts the fade at once, unless one is already scheduled or running.
  m_fadeStartMs = Now();
  m_fading = true;
}

// The line stays at full opacity until a fade is started again.
void TInfoMessage::StopFade() {
  m_fading = false;
  setOpacity(1);
}

// Opacity stays 1 until the start, then falls linearly to 0 over kFadeMs; half of kFadeMs after
// the start it is 0.5.
void TInfoMessage::StepFade(uint64_t nowMs) {
  if (!m_fading) return;
  if (nowMs < m_fadeStartMs) {
    setOpacity(1);
    return;
  }
  const double progress = double(nowMs - m_fadeStartMs) / double(kFadeMs);
  setOpacity(std::max(0.0, 1.0 - progress));
}

void TInfoMessage::FitHeight() {
  // m_fitting stops a nested call while the height is being set. The text is measured at the
  // current width and rounded up.
  if (m_fitting) return;
  m_fitting = true;
  const float height = float(std::ceil(measureText(width()).height()));
  if (height != this->height()) {
    setHeight(height);
    // Inside a layout pass this queues another pass, so the lines below move too.
    realign();
  }
  m_fitting = false;
}

// Only a change of width refits, since wrapping depends on width; the height set by FitHeight
// therefore does not start another fit.
void TInfoMessage::setGeometry(const QRectF& rect) {
  const QSizeF oldSize = size();
  kyrn::ui::Label::setGeometry(rect);
  if (size().width() != oldSize.width()) FitHeight();
}

void TInfoMessage::textChanged() {
  kyrn::ui::Label::textChanged();
  FitHeight();
}

// ---- the overlay --------------------------------------------------------------------------------

TInfoMessageForm::TInfoMessageForm(const TTreeLocalizer& localize, TTextTranslator translate)
    : TScreenForm(640, 480), m_translate(std::move(translate)) {
  // Without a translator, keys are shown as they are.
  if (!m_translate) m_translate = [](const QString& key) { return key; };
  Localize(localize);
  MainLayout->setClipChildren(true);
  MainLayout->setHitTest(false);
  MainLayout->setPadding({kPadding, kPadding, kPadding, kPadding});
  // Defaults are set before any message can arrive.
  InitStatus();
  // The reaper runs while messages show (CreateMessage starts it, Tick stops it once none is
  // left), so that a window without messages is not woken for nothing.
  m_reaper.setInterval(kReapIntervalMs);
  // Tick reaps lines that have faded out, and StepFades below advances the opacity of each fading
  // line.
  QObject::connect(&m_reaper, &QTimer::timeout, [this] { Tick(); });
  m_frames.setInterval(kFrameIntervalMs);
  QObject::connect(&m_frames, &QTimer::timeout, [this] { StepFades(); });
}

// The timers stop first, so no callback runs while the lines are being deleted.
TInfoMessageForm::~TInfoMessageForm() {
  m_reaper.stop();
  m_frames.stop();
  const std::lock_guard lock(m_lock);
  while (!m_messages.empty()) RemoveMessage(m_messages.back());
}

// Resets every setting and turns automatic placement back on; the zero bounds stay until AttachTo
// or Relayout places the overlay. ShowInfoDebug admits all levels, since levels above m_showLevel
// are dropped.
void TInfoMessageForm::InitStatus() {
  const std::lock_guard lock(m_lock);
  MainLayout->setAlign(kyrn::ui::Align::None);
  MainLayout->realign();
  m_showLevel = ShowInfoDebug;
  m_textSize = 15;
  m_textColor = 0xFFFFFFFF;
  m_shadowColor = 0xFF000000;
  m_textAlign = 2;
  m_duration = kDefaultDuration;
  m_showReverse = false;
  m_multiLine = false;
  MainLayout->setAnchors({kyrn::ui::Anchors::Left | kyrn::ui::Anchors::Top});
  m_left = m_top = m_width = m_height = 0;
  MainLayout->setBounds(0, 0, 0, 0);
  m_automaticPlacement = true;
}

// The header is four bytes in order: id, replace flag, persistent flag and level, where only 1
// counts as true. The rest of the payload holds the value fields.
void TInfoMessageForm::AddServerMessage(kyrn_blob* payload) {
  uint8_t header[4] = {};
  for (uint8_t& field : header) {
    if (kyrn_api.kyrn_blob_read_uint8(payload, &field) != 0) {
      throw TClientError("Impossible to read the info message header");
    }
  }
  ShowMessage(header[0], header[1] == 1, header[2] == 1, header[3], payload);
}

// An unknown id is ignored; a found line starts fading now and Tick reaps it once it is gone.
void TInfoMessageForm::RemoveServerMessage(kyrn_blob* payload) {
  const std::lock_guard lock(m_lock);
  uint8_t id = 0;
  if (kyrn_api.kyrn_blob_read_uint8(payload, &id) != 0) throw TClientError("Impossible to read the info message id");
  if (TInfoMessage* message = FindMessage(id)) {
    message->FadeNow();
    m_frames.start();
  }
}

void TInfoMessageForm::ShowMessage(uint8_t id, bool replace, bool persistent, uint8_t level, kyrn_blob* value) {
  const std::lock_guard lock(m_lock);
  // Too high a level is dropped before any value field is read.
  if (int32_t(level) > m_showLevel) return;
  const std::optional<TInfoText> info = BuildInfoText(id, value, m_translate);
  if (!info) return;
  // A free text sets the duration of the next timed line even when its text is empty.
  if (info->Duration) m_duration = BoundedDuration(*info->Duration);
  if (info->Text.isEmpty()) return;
  // Logging comes before the debug check, so debug lines are logged but never shown.
  if (OnLog) OnLog(info->Text);
  if (level == ShowInfoDebug) return;

  // A replaced line keeps its place and persistence and restarts its fade with its first delay;
  // the persistent flag of the new message is not applied to it.
  if (replace) {
    if (TInfoMessage* shown = FindMessage(id)) {
      shown->StopFade();
      if (!shown->Persistent) {
        shown->StartFade(shown->DelayMs());
        m_frames.start();
      }
      shown->setText(info->Text);
      return;
    }
  }
  DropForNewMessage();
  TInfoMessage* message = CreateMessage(id, persistent, info->Text);
  if (!persistent) {
    // Seconds are truncated to whole seconds, so 2.7 gives 2000 ms. The reset means a duration set
    // by SetDuration or a free text lasts for one timed line only.
    message->StartFade(uint64_t(m_duration) * 1000);
    m_duration = kDefaultDuration;
    m_frames.start();
  }
  Place(message);
}

// The line takes the form's current style, and later setting changes leave it as it is. It is
// deleted by RemoveMessage, not by its owner, and starts the reaper if that is idle.
TInfoMessage* TInfoMessageForm::CreateMessage(uint8_t id, bool persistent, const QString& text) {
  auto* message = new TInfoMessage(MainLayout, id, persistent);
  m_messages.push_back(message);
  if (!m_reaper.isActive()) m_reaper.start();
  // Its own font, not the style's.
  message->setFontFamily(message->effectiveFont().family());
  message->setFontColor(m_textColor);
  message->setFontSize(float(m_textSize));
  message->setOpacity(1);
  kyrn::ui::EffectParams shadow = ShadowEffect(3, 45, 0.3f, 1);
  shadow.color = m_shadowColor;
  message->setVisualEffect(shadow);
  message->setWordWrap(m_multiLine);
  message->setHorizontalAlignment(kyrn::ui::TextAlign(m_textAlign));
  // The width of the client area is set before the text, so textChanged measures the wrapping at
  // the overlay's width.
  message->setWidth(float(MainLayout->clientArea().width()));
  message->setText(text);
  message->setParentControl(MainLayout);
  message->setAlign(m_showReverse ? kyrn::ui::Align::Bottom : kyrn::ui::Align::Top);
  return message;
}

// When ids repeat (replace false), the earliest line with the id is found.
TInfoMessage* TInfoMessageForm::FindMessage(uint8_t id) const {
  const auto found =
      std::find_if(m_messages.begin(), m_messages.end(), [id](const TInfoMessage* m) { return m->Id == id; });
  return found != m_messages.end() ? *found : nullptr;
}

// When the list is full, the oldest timed line makes room, or the oldest line of all when every
// line is persistent.
void TInfoMessageForm::DropForNewMessage() {
  if (m_messages.size() < kMaxShownMessages) return;
  const auto timed = std::find_if(m_messages.begin(), m_messages.end(), [](const TInfoMessage* m) { return !m->Persistent; });
  RemoveMessage(timed != m_messages.end() ? *timed : m_messages.front());
}

// The lines stand in the overlay's child order, from its top (or from its bottom when they
// are aligned to the bottom): the persistent ones first, then the timed ones, each group in
// order of creation. A new timed line goes last; a new persistent one goes after the other
// persistent ones, so the timed ones shown move after it.
void TInfoMessageForm::Place(TInfoMessage* message) {
  message->bringToFront();
  if (message->Persistent) {
    for (TInfoMessage* shown : m_messages) {
      if (!shown->Persistent) shown->bringToFront();
    }
  }
  MainLayout->realign();
}

// m_frames keeps running while any line is fading and not yet faded out.
void TInfoMessageForm::StepFades() {
  const uint64_t now = Now();
  bool running = false;
  for (TInfoMessage* message : m_messages) {
    message->StepFade(now);
    running = running || (message->IsFading() && !message->IsFadedOut());
  }
  if (!running) m_frames.stop();
}

// Realigns once after all removals, so the remaining lines close up.
void TInfoMessageForm::Tick() {
  const std::lock_guard lock(m_lock);
  StepFades();
  std::vector<TInfoMessage*> faded;
  std::copy_if(m_messages.begin(), m_messages.end(), std::back_inserter(faded),
               [](const TInfoMessage* m) { return m->IsFadedOut(); });
  if (!faded.empty()) {
    for (TInfoMessage* message : faded) RemoveMessage(message);
    MainLayout->realign();
  }
  if (m_messages.empty()) m_reaper.stop();
}

// Removes the line from m_messages before deleting it, so the list never holds a freed pointer.
void TInfoMessageForm::RemoveMessage(TInfoMessage* message) {
  std::erase(m_messages, message);
  delete message;
}

// ---- the session ----------------------------------------------------------------------------

void TInfoMessageForm::PlaceInRightHalf(kyrn::ui::Control* control) {
  // Takes the right half, with the width truncated: for a width of 1001, the half is 500 and the
  // left edge 501.
  control->settleLayout();
  const float width = float(std::trunc(control->width() / 2));
  MainLayout->setBounds(control->width() - width, 0, width, control->height());
}

void TInfoMessageForm::AttachTo(kyrn::ui::Control* control) {
  if (control == nullptr) return;
  ShowIn(control);
  if (m_automaticPlacement) {
    // Anchored to the top right, the overlay follows the right edge when the host resizes.
    MainLayout->setAnchors({kyrn::ui::Anchors::Top | kyrn::ui::Anchors::Right});
    PlaceInRightHalf(control);
  }
  MainLayout->realign();
}

void TInfoMessageForm::Clear() {
  HideLayout();
  // Settings return to their defaults before the lines go, so the next session starts clean.
  InitStatus();
  const std::lock_guard lock(m_lock);
  while (!m_messages.empty()) RemoveMessage(m_messages.back());
  m_frames.stop();
}

void TInfoMessageForm::Relayout(kyrn::ui::Control* control) {
  if (control == nullptr) return;
  // Manual placement reapplies the bounds stored by SetPositionSize.
  if (m_automaticPlacement) {
    PlaceInRightHalf(control);
  } else {
    MainLayout->setBounds(float(m_left), float(m_top), float(m_width), float(m_height));
    MainLayout->realign();
  }
  // Wrapped lines are refitted, as the overlay's width may have changed.
  if (m_multiLine) {
    for (TInfoMessage* message : m_messages) message->FitHeight();
  }
  MainLayout->realign();
}

void TInfoMessageForm::Register(TKyrnScriptInstance& instance) {
  const std::string type = "VelmoraInfoMessage";
  // The enum and its values are registered before the methods whose signatures name it; the global
  // property then exposes this form.
  instance.RegisterObjectType(type);
  instance.RegisterEnum("ShowInfoLevel");
  for (const TLevelName& level : kShowInfoLevels) instance.RegisterEnumValue("ShowInfoLevel", level.name, level.value);
  RegisterScriptMethods(instance, type, kScriptMembers);
  instance.RegisterGlobalProperty("VelmoraInfoMessage InfoMessage", static_cast<TKyrnObject*>(this));
}

// ---- settings -------------------------------------------------------------------------------

void TInfoMessageForm::SetShowLevel(int32_t level) { StoreSetting(m_showLevel, level); }
void TInfoMessageForm::SetShowReverse(bool on) { StoreSetting(m_showReverse, on); }
void TInfoMessageForm::SetMultiLine(bool on) { StoreSetting(m_multiLine, on); }
// Sizes are clamped, so 100 gives 72 and 2 gives 6.
void TInfoMessageForm::SetTextSize(int32_t size) { StoreSetting(m_textSize, std::clamp(size, 6, 72)); }
void TInfoMessageForm::SetTextColor(uint32_t argb) { StoreSetting(m_textColor, argb); }
void TInfoMessageForm::SetShadowColor(uint32_t argb) { StoreSetting(m_shadowColor, argb); }
// Bounded like server durations, and used for the next timed line only.
void TInfoMessageForm::SetDuration(float seconds) { StoreSetting(m_duration, BoundedDuration(seconds)); }

// Turns automatic placement off until InitStatus; the values are kept for Relayout.
void TInfoMessageForm::SetPositionSize(int32_t left, int32_t top, int32_t width, int32_t height) {
  const std::lock_guard lock(m_lock);
  m_left = left;
  m_top = top;
  m_width = width;
  m_height = height;
  MainLayout->setBounds(float(left), float(top), float(width), float(height));
  m_automaticPlacement = false;
}

// Changes only the one anchor and keeps the others.
void TInfoMessageForm::SetAnchor(uint8_t anchor, bool on) {
  kyrn::ui::Anchors anchors = MainLayout->anchors();
  anchors.set(anchor, on);
  MainLayout->setAnchors(anchors);
}

void TInfoMessageForm::SetLayoutAlign(int32_t align) {
  MainLayout->setAlign(kyrn::ui::Align(align));
  MainLayout->realign();
}

// Used only by lines created afterwards.
void TInfoMessageForm::SetTextAlign(int32_t align) { m_textAlign = align; }

}  // namespace velmora
