#pragma once
// The start screen's messages to the user: localised texts of keys, through the message sink.

#include <QString>

#include "utils/DownloadThread.h"

namespace velmora {

// The text of `key` in the current language, in a plain message box.
void ShowLocalizedMessage(const QString& key);
// The same, followed on a line of its own by why the download failed, when the transfer tells
// it (nothing is added for TDownloadFailure::None and Other).
void ShowLocalizedMessage(const QString& key, TDownloadFailure why);
// The same with the reason's key (nothing is added when it is empty).
void ShowLocalizedMessageWithReason(const QString& key, const QString& reasonKey);
// Asks with the text of `key`, buttons OK and Cancel (Cancel the default); true for OK.
bool ConfirmLocalized(const QString& key);
// The text of `key` in the current language (the key itself without a localisation).
QString LocalizedText(const QString& key);
// The text of `key`, and on a line of its own the reason `why` when there is one.
QString LocalizedText(const QString& key, TDownloadFailure why);
// The text of `key`, and on a line of its own the text of `reasonKey` unless that is empty.
QString LocalizedTextWithReason(const QString& key, const QString& reasonKey);
// The text of a count: `key` with "%1" for the number, in its singular form ("<key>One") for
// one and its form for none ("<key>None") for zero, so each language words both as it must.
QString LocalizedCount(const QString& key, qsizetype count);
// The key of the reason text of `why`; empty when there is nothing to say.
QString FailureReasonKey(TDownloadFailure why);

}  // namespace velmora
