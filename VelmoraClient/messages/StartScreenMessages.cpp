/*
 * Turns localisation keys into the start screen's texts and hands them to the message sink in use.
 * Every text passes through LocalizedText, which returns the key itself while no localisation unit
 * exists. The download-failure overloads add a second line whose key FailureReasonKey picks from a
 * fixed table.
 */
#include "messages/StartScreenMessages.h"

#include "messages/MessageSink.h"
#include "localization/LocalizationUnit.h"

namespace velmora {

QString LocalizedText(const QString& key) { return Localization != nullptr ? Localization->Translate(key) : key; }

QString FailureReasonKey(TDownloadFailure why) {
  // Failures absent from this table (None, Other and any other value) fall through to an empty
  // key, which LocalizedTextWithReason treats as no reason at all.
  static const std::pair<TDownloadFailure, const char*> kReasons[] = {
      {TDownloadFailure::Refused, "ReasonRefusedString"},
      {TDownloadFailure::TimedOut, "ReasonTimedOutString"},
      {TDownloadFailure::TooLarge, "ReasonTooLargeString"},
      {TDownloadFailure::BadAnswer, "ReasonBadAnswerString"},
      {TDownloadFailure::NotWritten, "ReasonNotWrittenString"},
  };
  for (const auto& [failure, key] : kReasons)
    if (failure == why) return QString::fromLatin1(key);
  return {};
}

QString LocalizedTextWithReason(const QString& key, const QString& reasonKey) {
  return reasonKey.isEmpty() ? LocalizedText(key) : LocalizedText(key) + "\n" + LocalizedText(reasonKey);
}

QString LocalizedText(const QString& key, TDownloadFailure why) {
  return LocalizedTextWithReason(key, FailureReasonKey(why));
}

QString LocalizedCount(const QString& key, qsizetype count) {
  // For example, a count of 1 reads the key plus "One", 0 reads the key plus "None", and 5 reads
  // the plain key; whichever form is chosen, its "%1" receives the number.
  const QString form = count == 1 ? key + "One" : count == 0 ? key + "None" : key;
  return LocalizedText(form).arg(count);
}

void ShowLocalizedMessage(const QString& key) { MessageSink().ShowMessage(key, LocalizedText(key)); }

void ShowLocalizedMessage(const QString& key, TDownloadFailure why) {
  MessageSink().ShowMessage(key, LocalizedText(key, why));
}

void ShowLocalizedMessageWithReason(const QString& key, const QString& reasonKey) {
  MessageSink().ShowMessage(key, LocalizedTextWithReason(key, reasonKey));
}

bool ConfirmLocalized(const QString& key) { return MessageSink().Confirm(key, LocalizedText(key)); }

}  // namespace velmora
