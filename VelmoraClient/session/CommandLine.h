#pragma once
// The program's command line: a server address to join and a list address to open.

#include <QString>
#include <QStringList>

namespace velmora {

struct TCommandLine {
  QString ServerAddress;  // a "kyrn://" address, as given; empty when none
  QString ListAddress;    // a "kyrnlist://" address, as given; empty when none
};

// `arguments` without the program name. An argument that starts with "kyrn://" (any letter
// case) is the server address; else one that starts with "kyrnlist://" (any letter case) is the
// list address; any other is ignored. The last argument of each kind wins.
TCommandLine ParseCommandLine(const QStringList& arguments);

}  // namespace velmora
