#pragma once
// A downloaded server list, in the order the client tries the servers.

#include <QString>

#include <vector>

namespace velmora {

struct TServerEntry {
  QString Host;
  int Port = 0;
  int Status = 0;       // negative: the server reports a problem (still tried, last)
  int ClientCount = 0;  // read by the list library only when Status is 0
};

// How many servers of a list are tried at most, in the list's order (each one that accepts and
// stays silent takes a greeting time-out).
inline constexpr size_t kMaxServerTrials = 10;

// The servers of the list file at `path` through the playlist library (bound), sorted with
// ServerGoesFirst; servers of equal rank keep the file's order. Empty when the file cannot be
// read.
std::vector<TServerEntry> LoadServerList(const QString& path);

// The order of the servers, a strict weak ordering: servers with a non-negative status before
// those with a negative one; among the former fewer clients first; the latter all rank equal.
bool ServerGoesFirst(const TServerEntry& a, const TServerEntry& b);

}  // namespace velmora
