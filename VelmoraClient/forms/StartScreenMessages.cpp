/*
 * Looks up localised texts, falling back to the key when Localization is null, and hands each with
 * its key to a fresh MessageSink for display or confirmation.
 */
#include "forms/StartScreenMessages.h"

#include "localization/LocalizationUnit.h"
#include "session/MessageSink.h"

namespace velmora {

QString LocalizedText(const QString& key) { return Localization != nullptr ? Localization->Translate(key) : key; }

void ShowLocalizedMessage(const QString& key) { MessageSink().ShowMessage(key, LocalizedText(key)); }

bool ConfirmLocalized(const QString& key) { return MessageSink().Confirm(key, LocalizedText(key)); }

}  // namespace velmora
