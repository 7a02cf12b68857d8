#include "MessageSink.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMessageBox>

#include <KyrnScriptUserWait.h>
#include <kyrn_toolkit/Window.h>

namespace velmora {

namespace {

Q_LOGGING_CATEGORY(lcMessages, "velmora.messages")

TMessageSink g_defaultSink;
TMessageSink* g_sink = &g_defaultSink;

}  // namespace

bool TMessageSink::Unattended() {
  return QGuiApplication::platformName() == QLatin1String("offscreen") ||
         !qEnvironmentVariableIsEmpty("VELMORA_UNATTENDED") ||
         !qEnvironmentVariableIsEmpty("VELMORA_EXIT_AFTER_SECONDS");
}

// A dialog shown inside a script call is one of the call's waits for the user: the end of the
// session closes it. Once the session has ended no dialog starts, and the text goes to the log.

void TMessageSink::ShowMessage(const QString& key, const QString& text) {
  if (!Unattended()) {
    QMessageBox box(QMessageBox::Information, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok);
    const TKyrnScriptUserWait wait([&box] { box.reject(); });
    if (wait.MayWait()) {
      box.setTextFormat(Qt::PlainText);
      box.exec();
      return;
    }
  }
  qCWarning(lcMessages).noquote() << "Message" << key << ":" << text;
}

bool TMessageSink::Confirm(const QString& key, const QString& text) {
  if (!Unattended()) {
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok | QMessageBox::Cancel);
    const TKyrnScriptUserWait wait([&box] { box.reject(); });
    if (wait.MayWait()) {
      box.setTextFormat(Qt::PlainText);
      box.setDefaultButton(QMessageBox::Cancel);
      return box.exec() == QMessageBox::Ok;
    }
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
