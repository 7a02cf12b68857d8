#include "MessageSink.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <deque>
#include <optional>
#include <utility>

#include <KyrnScriptUserWait.h>
#include <kyrn_toolkit/Window.h>

#include "localization/LocalizationUnit.h"

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcMessages, "velmora.messages")

TMessageSink g_defaultSink;
TMessageSink* g_sink = &g_defaultSink;
QPointer<QWidget> g_messageParent;

// Gives a standard button the text of `key` in the current language; without one it keeps
// Qt's own.
void LocalizeMessageButton(QMessageBox& box, QMessageBox::StandardButton which, const QString& key) {
  QAbstractButton* button = box.button(which);
  if (button == nullptr || Localization == nullptr) return;
  const QString text = Localization->Translate(key);
  if (!text.startsWith(QLatin1String(kLocalizationNotFound))) button->setText(text);
}

}  // namespace

bool TMessageSink::Unattended() {
  return QGuiApplication::platformName() == QLatin1String("offscreen") ||
         !qEnvironmentVariableIsEmpty("VELMORA_UNATTENDED") ||
         !qEnvironmentVariableIsEmpty("VELMORA_EXIT_AFTER_SECONDS");
}

std::unique_ptr<QMessageBox> MakeMessageBox(TMessageKind kind, const QString& text) {
  const bool question = kind == TMessageKind::Question;
  QWidget* parent = g_messageParent != nullptr && g_messageParent->isVisible() ? g_messageParent.data() : nullptr;
  auto box = std::make_unique<QMessageBox>(question ? QMessageBox::Question : QMessageBox::Warning,
                                           QGuiApplication::applicationDisplayName(), text,
                                           question ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok, parent);
  box->setTextFormat(Qt::PlainText);
  if (question) box->setDefaultButton(QMessageBox::Cancel);
  LocalizeMessageButton(*box, QMessageBox::Ok, QStringLiteral("MessageOkButton"));
  LocalizeMessageButton(*box, QMessageBox::Cancel, QStringLiteral("MessageCancelButton"));
  return box;
}

void SetMessageParent(QWidget* window) { g_messageParent = window; }

// A dialog shown inside a script call is one of the call's waits for the user: the end of the
// session closes it. Once the session has ended no dialog starts, and the text goes to the log.

namespace {

// Shows the box modally and gives its result; none when no one may be asked now (a script
// call's session has ended).
std::optional<int> RunMessageBox(std::unique_ptr<QMessageBox> box) {
  const QPointer<QMessageBox> alive(box.get());
  const TKyrnScriptUserWait wait([alive] {
    if (alive) alive->reject();
  });
  if (!wait.MayWait()) return std::nullopt;
  const int result = box->exec();
  if (!alive) (void)box.release();  // its parent window went, and took the box along
  return result;
}

}  // namespace

void TMessageSink::ShowMessage(const QString& key, const QString& text) {
  if (Unattended()) {
    qCWarning(lcMessages).noquote() << "Message" << key << ":" << text;
    return;
  }
  // One box at a time: a message that comes while one is open (the start screen's list failing
  // behind a failed connect's message) follows once it is closed, instead of opening over it.
  // The same message waits once, and a few at most do: code run from the open box's event loop
  // (a script's repeated request that fails) would otherwise queue boxes without end.
  constexpr size_t kMostWaiting = 8;
  static std::deque<std::pair<QString, QString>> waiting;
  static bool showing = false;
  const std::pair<QString, QString> message(key, text);
  if (showing && (waiting.size() >= kMostWaiting || std::find(waiting.begin(), waiting.end(), message) != waiting.end())) {
    qCWarning(lcMessages).noquote() << "Message" << key << ":" << text;
    return;
  }
  waiting.push_back(message);
  if (showing) return;
  showing = true;
  while (!waiting.empty()) {
    const auto [nextKey, nextText] = waiting.front();
    waiting.pop_front();
    if (!RunMessageBox(MakeMessageBox(TMessageKind::Failure, nextText)))
      qCWarning(lcMessages).noquote() << "Message" << nextKey << ":" << nextText;
  }
  showing = false;
}

bool TMessageSink::Confirm(const QString& key, const QString& text) {
  if (!Unattended()) {
    if (const std::optional<int> result = RunMessageBox(MakeMessageBox(TMessageKind::Question, text)))
      return *result == QMessageBox::Ok;
  }
  qCWarning(lcMessages).noquote() << "Question" << key << ":" << text << "(cancelled)";
  return false;
}

void TMessageSink::ShowModal(kyrn::ui::Window& window, const QString& text) {
  if (!Unattended()) {
    const TKyrnScriptUserWait wait([&window] { window.close(); });
    if (wait.MayWait()) {
      window.showModal();
      return;
    }
  }
  qCWarning(lcMessages).noquote() << window.caption() << ":\n" << text;
}

TMessageSink& MessageSink() { return *g_sink; }

void SetMessageSink(TMessageSink* sink) { g_sink = sink != nullptr ? sink : &g_defaultSink; }

}  // namespace velmora
