#pragma once
// The start screen's messages to the user: localised texts of keys, through the message sink.

#include <QString>

namespace velmora {

// The text of `key` in the current language, in a plain message box.
void ShowLocalizedMessage(const QString& key);
// Asks with the text of `key`, buttons OK and Cancel (Cancel the default); true for OK.
bool ConfirmLocalized(const QString& key);
// The text of `key` in the current language (the key itself without a localisation).
QString LocalizedText(const QString& key);

}  // namespace velmora
