/*
 * Provides the open and save dialogs for scripts: built-in Qt dialogs, unless a service has been
 * installed in their place. Each dialog runs as a user wait, so a closing host can reject it. A
 * refused wait, a cancel or an empty selection all give an empty path. KyrnQtDialogFilter turns
 * the script's filter text into Qt's name-filter syntax.
 */
#include "KyrnFileDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

#include "KyrnScriptTimeLimit.h"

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
    // With overwrite confirmation on, Qt asks the user before an existing file is chosen.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    return Run(dialog, filter);
  }

 private:
  // Dialogs need a widget application; without one the dialog counts as cancelled.
  static bool CanShow() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

  static QString Run(QFileDialog& dialog, const QString& filter) {
    if (!filter.isEmpty()) dialog.setNameFilter(KyrnQtDialogFilter(filter));
    // Ending the wait rejects the dialog, so exec returns Rejected and the result is empty. The
    // captured reference stays valid because the wait lives only inside Run.
    const TKyrnScriptUserWait wait([&dialog] { dialog.reject(); });
    if (!wait.MayWait() || dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
  }
};

TKyrnFileDialogService* g_installed = nullptr;

}  // namespace

TKyrnFileDialogService& KyrnFileDialogs() {
  static QtFileDialogs qtDialogs;
  // An installed service takes precedence, and installing null brings back the Qt dialogs.
  return g_installed != nullptr ? *g_installed : qtDialogs;
}

void KyrnSetFileDialogs(TKyrnFileDialogService* service) { g_installed = service; }

QString KyrnQtDialogFilter(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList entries;
  // Parts are read in description/pattern pairs, and a trailing unpaired part is dropped. For
  // example, "Text|*.txt;*.log|All|*" becomes "Text (*.txt *.log);;All (*)".
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    entries.append(parts[i] + " (" + patterns.simplified() + ")");
  }
  return entries.join(";;");
}
