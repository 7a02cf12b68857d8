#pragma once
// What the user reads while servers are tried and when none of them could be used.

#include <QString>

#include <array>

#include "connection/Connectionunit.h"

namespace velmora {

// Where the addresses being tried came from: the message of a failure is worded for it.
enum class TTrialsOrigin {
  OneServer,       // one server's address (typed, from the command line or the history)
  ContentServers,  // the server list of a content the user chose
  TypedList        // a server list the user named by its address
};

// How the trials of a server list failed, server by server.
class TTrialFailures {
 public:
  void Add(TConnection::TConnectFailure why);
  int Count() const;
  // The text of the message that no server could be used: the origin's first line, then a line
  // for each reason with how many servers failed for it ("3 servers did not answer in time.").
  QString MessageText(TTrialsOrigin origin) const;
  // The localisation key of that message's first line.
  static QString MessageKey(TTrialsOrigin origin);

 private:
  // Kept by reason, in the order the lines are told.
  enum TReason { Refused, TimedOut, NotAServer, InvalidAddress, NotAccepted, kReasons };
  std::array<int, kReasons> m_counts{};
};

}  // namespace velmora
