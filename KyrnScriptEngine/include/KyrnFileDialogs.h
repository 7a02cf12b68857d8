#pragma once
// The file dialogs that scripts open through URI (SelectLocalFileToOpen/Save). The package
// shows Qt's modal dialogs; tests and other hosts install a service of their own.

#include <QString>

#include "KyrnScriptExport.h"

class KYRN_SCRIPT_EXPORT TKyrnFileDialogService {
 public:
  virtual ~TKyrnFileDialogService() = default;
  // filter: the dialog-filter text "description|patterns|description|patterns..." (patterns
  // separated by ";"), empty for no filter. Returns the chosen path, or an empty string when
  // the user cancelled or no dialog can be shown.
  virtual QString SelectFileToOpen(const QString& filter) = 0;
  virtual QString SelectFileToSave(const QString& filter) = 0;
};

// The service in use: the one installed, else Qt's dialogs.
KYRN_SCRIPT_EXPORT TKyrnFileDialogService& KyrnFileDialogs();
// Installs a service (not taken over; null restores Qt's dialogs).
KYRN_SCRIPT_EXPORT void KyrnSetFileDialogs(TKyrnFileDialogService* service);
// "Images|*.png;*.jpg|All files|*.*" as Qt's filter "Images (*.png *.jpg);;All files (*.*)".
KYRN_SCRIPT_EXPORT QString KyrnQtDialogFilter(const QString& filter);
