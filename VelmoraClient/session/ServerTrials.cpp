/*
 * Counts failed server trials by reason and builds the localised message shown when no server
 * could be used. Add sorts each connect failure into one of five reasons. MessageText starts with
 * a line that depends on the origin and adds one counted line for each reason that occurred.
 */
#include "ServerTrials.h"

#include "messages/StartScreenMessages.h"

namespace velmora {

void TTrialFailures::Add(TConnection::TConnectFailure why) {
  using TFailure = TConnection::TConnectFailure;
  // Unknown names, missing hosts, IPv6 hosts and invalid ports all count as one reason: an invalid
  // address.
  switch (why) {
    case TFailure::None:
    case TFailure::Aborted: return;  // a success, or given up by the user: nothing to tell
    case TFailure::Refused: ++m_counts[Refused]; return;
    case TFailure::TimedOut: ++m_counts[TimedOut]; return;
    case TFailure::NotAServer: ++m_counts[NotAServer]; return;
    case TFailure::UnknownName:
    case TFailure::MissingHost:
    case TFailure::IPv6Host:
    case TFailure::InvalidPort: ++m_counts[InvalidAddress]; return;
    case TFailure::Other: ++m_counts[NotAccepted]; return;
  }
}

int TTrialFailures::Count() const {
  int count = 0;
  for (const int reasonCount : m_counts) count += reasonCount;
  return count;
}

QString TTrialFailures::MessageKey(TTrialsOrigin origin) {
  return origin == TTrialsOrigin::ContentServers ? QStringLiteral("NoServerForContentString")
                                                 : QStringLiteral("NoServerInListString");
}

QString TTrialFailures::MessageText(TTrialsOrigin origin) const {
  // The entries are indexed by TReason, so their order must match the enum.
  static const char* const kReasonKeys[kReasons] = {"TrialsRefusedString", "TrialsTimedOutString",
                                                    "TrialsNotAServerString", "TrialsInvalidAddressString",
                                                    "TrialsNotAcceptedString"};
  QString text = LocalizedText(MessageKey(origin));
  for (int reason = 0; reason < kReasons; ++reason) {
    // Reasons with a count of zero add no line. For example, two refused and one timed out give
    // the first line plus two lines.
    if (m_counts[reason] > 0) text += "\n" + LocalizedCount(QString::fromLatin1(kReasonKeys[reason]), m_counts[reason]);
  }
  return text;
}

}  // namespace velmora
