#include "KyrnFileDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include <vector>

#include "core/KyrnScriptTimeLimit.h"

namespace {

class QtFileDialogs final : public TKyrnFileDialogService {
 public:
  QString SelectFileToOpen(const QString& filter) override {
    if (!CanShow()) return {};
    QFileDialog dialog(nullptr);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return Run(dialog, filter);
  }

  QString SelectFileToSave(const QString& filter) override {
    if (!CanShow()) return {};
    QFileDialog dialog(nullptr);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    return Run(dialog, filter);
  }

 private:
  // Dialogs need a widget application; without one the dialog counts as cancelled.
  static bool CanShow() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

  // The windows that show while the dialog runs are its own (nothing else runs meanwhile but
  // what the dialog does): its menus (the context menu of its files, a window without a parent),
  // its question whether to replace a file, its warning that a file does not exist. Each runs an
  // event loop of its own inside the dialog's, which the dialog's end alone leaves running. Once
  // the dialog has been ended, a window it opens all the same (an input given before the end,
  // still queued, reaches the hidden dialog) is ended as it shows.
  class TDialogWindows final : public QObject {
   public:
    TDialogWindows(QFileDialog& dialog, const bool& ended) : m_dialog(dialog), m_ended(ended) {
      QCoreApplication::instance()->installEventFilter(this);
    }

    // Ends the dialog and each window it opened over itself, newest first; a question is
    // answered as by Escape (no replacing).
    void End() {
      for (auto window = m_shown.rbegin(); window != m_shown.rend(); ++window) {
        QWidget* shown = *window;
        if (shown == nullptr || !shown->isVisible()) continue;
        auto* box = qobject_cast<QMessageBox*>(shown);
        if (box != nullptr && box->escapeButton() != nullptr) {
          box->escapeButton()->click();
        } else if (auto* opened = qobject_cast<QDialog*>(shown)) {
          opened->reject();
        } else {
          shown->close();
        }
      }
      m_dialog.reject();
    }

   protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() != QEvent::Show || !watched->isWidgetType() || watched == &m_dialog) return false;
      auto* widget = static_cast<QWidget*>(watched);
      if (!widget->isWindow()) return false;
      m_shown.emplace_back(widget);
      // Queued: the window's event loop has not started yet while it shows.
      if (m_ended) QMetaObject::invokeMethod(this, [this] { End(); }, Qt::QueuedConnection);
      return false;
    }

   private:
    QFileDialog& m_dialog;
    const bool& m_ended;
    std::vector<QPointer<QWidget>> m_shown;
  };

  static QString Run(QFileDialog& dialog, const QString& filter) {
    if (!filter.isEmpty()) dialog.setNameFilter(KyrnQtDialogFilter(filter));
    bool ended = false;
    TDialogWindows windows(dialog, ended);
    const TKyrnScriptUserWait wait([&windows, &ended] {
      ended = true;
      windows.End();
    });
    // A dialog that was ended hands out no file, whatever the questions it asked answered.
    if (!wait.MayWait() || dialog.exec() != QDialog::Accepted || ended) return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
  }
};

TKyrnFileDialogService* g_installed = nullptr;

}  // namespace

TKyrnFileDialogService& KyrnFileDialogs() {
  static QtFileDialogs qtDialogs;
  return g_installed != nullptr ? *g_installed : qtDialogs;
}

void KyrnSetFileDialogs(TKyrnFileDialogService* service) { g_installed = service; }

QString KyrnQtDialogFilter(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList entries;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    entries.append(parts[i] + " (" + patterns.simplified() + ")");
  }
  return entries.join(";;");
}
