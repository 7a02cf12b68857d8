/*
 * Shows the client's messages, questions and modal windows as Qt dialogs, or, when no one is there
 * to answer, writes them as warnings in the velmora.messages log category. Callers reach the sink
 * through MessageSink(), which defaults to a static instance and can be swapped with
 * SetMessageSink.
 */
#include "MessageSink.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMessageBox>

#include <kyrn_toolkit/Window.h>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcMessages, "velmora.messages")

TMessageSink g_defaultSink;
TMessageSink* g_sink = &g_defaultSink;

}  // namespace

// Unattended means Qt runs on the offscreen platform or either environment variable is set and not
// empty. In that case nothing waits for a user.
bool TMessageSink::Unattended() {
  return QGuiApplication::platformName() == QLatin1String("offscreen") ||
         !qEnvironmentVariableIsEmpty("VELMORA_UNATTENDED") ||
         !qEnvironmentVariableIsEmpty("VELMORA_EXIT_AFTER_SECONDS");
}

void TMessageSink::ShowMessage(const QString& key, const QString& text) {
  if (Unattended()) {
    qCWarning(lcMessages).noquote() << "Message" << key << ":" << text;
    return;
  }
  QMessageBox box(QMessageBox::Information, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// An unattended question counts as Cancel. With a user, Cancel is the default button, so only a
// deliberate Ok confirms.
bool TMessageSink::Confirm(const QString& key, const QString& text) {
  if (Unattended()) {
    qCWarning(lcMessages).noquote() << "Question" << key << ":" << text << "(cancelled)";
    return false;
  }
  QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), text,
                  QMessageBox::Ok | QMessageBox::Cancel);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

void TMessageSink::ShowModal(kyrn::ui::Window& window, const QString& text) {
  if (Unattended()) {
    qCWarning(lcMessages).noquote() << window.caption() << ":\n" << text;
    return;
  }
  window.showModal();
}

TMessageSink& MessageSink() { return *g_sink; }

// Passing null restores the default sink, so g_sink is never null.
void SetMessageSink(TMessageSink* sink) { g_sink = sink != nullptr ? sink : &g_defaultSink; }

}  // namespace velmora
