#include "session/CommandLine.h"

namespace velmora {

TCommandLine ParseCommandLine(const QStringList& arguments) {
  TCommandLine line;
  for (const QString& argument : arguments) {
    if (argument.startsWith("kyrn://", Qt::CaseInsensitive))
      line.ServerAddress = argument;
    else if (argument.startsWith("kyrnlist://", Qt::CaseInsensitive))
      line.ListAddress = argument;
  }
  return line;
}

}  // namespace velmora
