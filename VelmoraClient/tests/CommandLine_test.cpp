// The program's command line: which argument becomes the server address and which the list
// address.
#include <gtest/gtest.h>

#include "QStringPrinter.h"
#include "session/CommandLine.h"

using velmora::ParseCommandLine;

TEST(CommandLine, ServerAndListAddresses) {
  const struct {
    QStringList arguments;
    const char* server;
    const char* list;
  } cases[] = {
      {{}, "", ""},
      {{"kyrn://10.0.0.1:5881/a=b"}, "kyrn://10.0.0.1:5881/a=b", ""},
      {{"KYRN://10.0.0.1"}, "KYRN://10.0.0.1", ""},                           // kept unchanged
      {{"KYRNLIST://host/list"}, "", "KYRNLIST://host/list"},
      {{"kyrn://1.1.1.1", "kyrn://2.2.2.2"}, "kyrn://2.2.2.2", ""},           // the last wins
      {{"kyrnlist://a", "kyrn://1.1.1.1", "kyrnlist://b"}, "kyrn://1.1.1.1", "kyrnlist://b"},
      {{"kyrn:/1.1.1.1", "kyrnlist:/a", "-v", "kyrn", "", "http://x"}, "", ""},  // ignored
      {{" kyrn://1.1.1.1"}, "", ""},                                         // no trimming
      {{"kyrn://"}, "kyrn://", ""},
  };
  for (const auto& c : cases) {
    const velmora::TCommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.ServerAddress, c.server) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(line.ListAddress, c.list) << c.arguments.join(' ').toStdString();
  }
}
