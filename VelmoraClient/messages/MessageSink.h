#pragma once
// Where the client's messages to the user go. By default a modal message box, or a modal
// window for the error form; when no one can see a dialog (the offscreen platform, or an
// unattended run) the text goes to the log instead, so nothing waits on an invisible dialog.
// Tests install their own sink to see which message was given.

#include <QString>
#include <memory>

class QMessageBox;
class QWidget;

namespace kyrn::ui {
class Window;
}

namespace velmora {

class TMessageSink {
 public:
  virtual ~TMessageSink() = default;
  // Tells the user of a failure. `key` names the localised message (empty for an exception's
  // own text); `text` is what the user reads.
  virtual void ShowMessage(const QString& key, const QString& text);
  // Asks a question with the buttons OK and Cancel, Cancel the default; true for OK. Without
  // a user to ask (Unattended) the answer is Cancel.
  virtual bool Confirm(const QString& key, const QString& text);
  // Shows `window` modally; `text` is what it holds, for the log.
  virtual void ShowModal(kyrn::ui::Window& window, const QString& text);

  // True when dialogs are not shown: the platform is "offscreen", or VELMORA_UNATTENDED or
  // VELMORA_EXIT_AFTER_SECONDS is set.
  static bool Unattended();
};

enum class TMessageKind { Failure, Question };

// The box the default sink shows: a failure with the warning icon and OK, a question with OK
// and Cancel (Cancel the default); plain text, the program's name as caption, the buttons in
// the current language. Its parent is the window set by SetMessageParent while that window is
// shown, so the box opens centred on it.
std::unique_ptr<QMessageBox> MakeMessageBox(TMessageKind kind, const QString& text);

// The window the message boxes belong to (the main window); null for none. Not owned.
void SetMessageParent(QWidget* window);

// The sink in use (the default one unless a test installed another).
TMessageSink& MessageSink();
// Installs `sink` (not owned); null restores the default.
void SetMessageSink(TMessageSink* sink);

}  // namespace velmora
