#include "KyrnFileDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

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

  static QString Run(QFileDialog& dialog, const QString& filter) {
    if (!filter.isEmpty()) dialog.setNameFilter(KyrnQtDialogFilter(filter));
    bool ended = false;
    const TKyrnScriptUserWait wait([&dialog, &ended] {
      ended = true;
      End(dialog);
    });
    // A dialog that was ended hands out no file, whatever the questions it asked answered.
    if (!wait.MayWait() || dialog.exec() != QDialog::Accepted || ended) return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
  }

  // Whether `window` belongs to `dialog` (its parents lead there: a window of its own, such as a
  // menu, is no widget of the dialog's window).
  static bool OpenedBy(const QObject* window, const QFileDialog& dialog) {
    for (const QObject* parent = window->parent(); parent != nullptr; parent = parent->parent()) {
      if (parent == &dialog) return true;
    }
    return false;
  }

  // Ends the dialog and each window it opened over itself, newest first: its menus (the context
  // menu of its files), its question whether to replace a file, its warning that a file does not
  // exist. Each of those runs an event loop of its own inside the dialog's, which the dialog's
  // end alone leaves running. A question is answered as by Escape (no replacing).
  static void End(QFileDialog& dialog) {
    while (QWidget* popup = QApplication::activePopupWidget()) {
      if (!OpenedBy(popup, dialog) || !popup->close()) break;
    }
    const QList<QDialog*> opened = dialog.findChildren<QDialog*>();
    for (auto window = opened.rbegin(); window != opened.rend(); ++window) {
      if (!(*window)->isVisible()) continue;
      auto* box = qobject_cast<QMessageBox*>(*window);
      if (box != nullptr && box->escapeButton() != nullptr) {
        box->escapeButton()->click();
      } else {
        (*window)->reject();
      }
    }
    dialog.reject();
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
