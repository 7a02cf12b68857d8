#pragma once
// The overlay of the server's info messages over a running session.
//
// The server sends short notices (booster on, traffic switched, the current speed, a free
// text, ...) as data code 32 and withdraws them with code 33. Each becomes a line of plain
// text in the overlay: shown at once, kept for its display time, then faded out in half a
// second and removed by the reaper that runs every 300 ms; a persistent one stays until the
// server withdraws it. At most kMaxShownMessages lines show: a new one beyond drops the oldest
// timed line, or the oldest persistent one when no timed line shows. Persistent lines stand
// first (at the top, or at the bottom when the stacking is reversed), the timed ones after
// them, each group in order of arrival.
//
// The session script tunes the overlay through the global "VelmoraInfoMessage InfoMessage".
// Text size, colours, alignment, word wrap and stacking direction apply to lines created
// afterwards; the display time applies to the next timed line only, then returns to 2 s.
//
// Times come from the toolkit's clock (kyrn::ui::Clock), so tests drive fades and the reaper
// with a manual clock and Tick(). Everything runs on the UI thread except Register (the
// session's preparation thread); the lock serialises the operations on the lines and the
// settings all the same.

#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <KyrnScriptCommon.h>
#include <kyrn_toolkit/controls/Label.h>

#include <kyrn_blob.h>

#include "forms/ScreenForm.h"

class TKyrnScriptInstance;

namespace velmora {

// The script enum ShowInfoLevel: a line whose level is above the overlay's ShowLevel is
// dropped; Debug lines go to the log only.
enum TShowInfoLevel : int32_t {
  ShowInfoNone = 0,
  ShowInfoRequest = 1,
  ShowInfoError = 2,
  ShowInfoInformation = 3,
  ShowInfoDebug = 4,
};

// The text of a key in the user's language.
using TTextTranslator = std::function<QString(const QString& key)>;

// The text of one info message and, for a free text, the display time it brings (seconds,
// as sent).
struct TInfoText {
  QString Text;
  std::optional<float> Duration;
};

// The text of info type `type` from its value fields in `value`: nothing for a type that has
// no text. Throws TClientError "Impossible to read the info message value" when a field is
// missing. Numbers are written in the C locale; a free text longer than kMaxInfoTextLength
// characters is cut there.
inline constexpr int kMaxInfoTextLength = 4096;
std::optional<TInfoText> BuildInfoText(uint8_t type, kyrn_blob* value, const TTextTranslator& translate);

// One line of the overlay: plain text whose height follows its text inside the width the
// overlay gives it, with a shadow and a fade to transparent.
class TInfoMessage : public kyrn::ui::Label {
 public:
  static constexpr uint64_t kFadeMs = 500;

  TInfoMessage(kyrn::ui::Control* owner, uint8_t id, bool persistent);

  const uint8_t Id;  // the info type that made it: the key of replacing and withdrawing
  const bool Persistent;

  // Fully opaque now, then fading from `delayMs` after now (clock time) for kFadeMs.
  void StartFade(uint64_t delayMs);
  // Withdrawn: fading from now, unless its fade has started already: a timed message's
  // started at its creation and goes on unchanged, its delay included.
  void FadeNow();
  // No fade; fully opaque.
  void StopFade();
  // The opacity the fade gives at `nowMs`.
  void StepFade(uint64_t nowMs);
  bool IsFading() const { return m_fading; }
  bool IsFadedOut() const { return opacity() <= 0; }
  uint64_t DelayMs() const { return m_delayMs; }

  // Fits the height to the text again (the width or the font changed).
  void FitHeight();
  void setGeometry(const QRectF& rect) override;

 protected:
  void textChanged() override;

 private:
  bool m_fading = false;
  uint64_t m_fadeStartMs = 0;
  uint64_t m_delayMs = 0;
  bool m_fitting = false;
};

class TInfoMessageForm : public TKyrnObject, public TScreenForm {
 public:
  static constexpr int kReapIntervalMs = 300;
  static constexpr int kFrameIntervalMs = 16;
  static constexpr float kDefaultDuration = 2.0f;
  static constexpr float kShortestDuration = 0.1f;
  static constexpr float kLongestDuration = 3600.0f;
  // Space between the overlay's edges and its lines, so that no glyph or shadow is cut.
  static constexpr float kPadding = 6.0f;
  // The most lines shown at once; a new one beyond drops an old one (see DropForNewMessage).
  static constexpr size_t kMaxShownMessages = 32;

  // `translate` gives the texts of the message keys (the key itself when empty).
  explicit TInfoMessageForm(const TTreeLocalizer& localize = {}, TTextTranslator translate = {});
  ~TInfoMessageForm() override;

  // Receives the text of every message that passes the level filter (the main window's log).
  std::function<void(const QString&)> OnLog;

  // ---- data codes 32 and 33 (the payload blobs) ----
  // Reads the header {type, replace, persistent, level} and shows the message. A payload that
  // ends inside the header or the value fields shows nothing and throws TClientError.
  void AddServerMessage(kyrn_blob* payload);
  // Starts the fade of the first shown message with the id read. Throws TClientError for a
  // payload without the id byte.
  void RemoveServerMessage(kyrn_blob* payload);
  void ShowMessage(uint8_t id, bool replace, bool persistent, uint8_t level, kyrn_blob* value);

  // ---- the session ----
  // Shows the overlay inside `control` (the main window gives the panel that holds the
  // script's main container), as its last child; under automatic placement in its right
  // half, anchored top and right.
  void AttachTo(kyrn::ui::Control* control);
  // Takes the overlay out of its parent, applies the defaults and removes every message.
  void Clear();
  // The parent was resized (or the script asks): the right half of `control` under automatic
  // placement, else the stored rectangle. Nothing when `control` is null.
  void Relayout(kyrn::ui::Control* control);
  // The defaults of every setting; shown messages stay as they are.
  void InitStatus();
  // Registers "VelmoraInfoMessage" and the global "InfoMessage" bound to this form.
  void Register(TKyrnScriptInstance& instance);

  // The reaper (every kReapIntervalMs while messages show): brings every fade to the clock's
  // time, removes the messages that have faded out and lays out the rest; it stops once none is
  // left.
  void Tick();

  // ---- settings (the script's members) ----
  int32_t ShowLevel() const { return m_showLevel; }
  void SetShowLevel(int32_t level);
  bool ShowReverse() const { return m_showReverse; }
  void SetShowReverse(bool on);
  bool MultiLine() const { return m_multiLine; }
  void SetMultiLine(bool on);
  void SetPositionSize(int32_t left, int32_t top, int32_t width, int32_t height);
  void SetTextSize(int32_t size);  // held to 6..72
  void SetTextColor(uint32_t argb);
  void SetShadowColor(uint32_t argb);
  void SetDuration(float seconds);  // kShortestDuration for 0, less or no number
  void SetAnchor(uint8_t anchor, bool on);
  void SetLayoutAlign(int32_t align);
  void SetTextAlign(int32_t align);

  // ---- state, for the main window and tests ----
  const std::vector<TInfoMessage*>& Messages() const { return m_messages; }
  bool AutomaticPlacement() const { return m_automaticPlacement; }
  float Duration() const { return m_duration; }
  int32_t TextSize() const { return m_textSize; }

 private:
  TInfoMessage* FindMessage(uint8_t id) const;
  TInfoMessage* CreateMessage(uint8_t id, bool persistent, const QString& text);
  // Makes room for one more line: at kMaxShownMessages lines shown, the oldest timed one goes,
  // or the oldest persistent one when all are persistent.
  void DropForNewMessage();
  // Puts a new line in its place among the shown ones.
  void Place(TInfoMessage* message);
  void StepFades();
  void RemoveMessage(TInfoMessage* message);
  void PlaceInRightHalf(kyrn::ui::Control* control);
  template <class T>
  void StoreSetting(T& setting, T value) {
    const std::lock_guard lock(m_lock);
    setting = value;
  }

  TTextTranslator m_translate;
  mutable std::recursive_mutex m_lock;
  std::vector<TInfoMessage*> m_messages;  // owned, in order of creation
  int32_t m_showLevel = ShowInfoDebug;
  int32_t m_left = 0, m_top = 0, m_width = 0, m_height = 0;
  int32_t m_textSize = 15;
  uint32_t m_textColor = 0xFFFFFFFF;
  uint32_t m_shadowColor = 0xFF000000;
  int32_t m_textAlign = 2;
  float m_duration = kDefaultDuration;
  bool m_showReverse = false;
  bool m_multiLine = false;
  bool m_automaticPlacement = true;
  QTimer m_reaper;
  QTimer m_frames;  // steps the running fades on screen
};

}  // namespace velmora
