// The protocol client's test program: checks init before the TCP layer exists, then starts the
// layer once and runs every test with short connection time-outs.

#include <gtest/gtest.h>

#include "cli_test_support.h"

namespace clitest {
int g_init_before_tcp_error = 0;
bool g_init_before_tcp_null = false;
}  // namespace clitest

int main(int argc, char** argv)
{
  int error = 0;
  kyrn_cli* early = kyrn_cli_init(&error, nullptr);
  clitest::g_init_before_tcp_null = early == nullptr;
  clitest::g_init_before_tcp_error = error;
  kyrn_cli_uninit(early);

  kyrn_tcp_init();
  kyrn_cli_internal_set_timeout_ms(clitest::kTestTimeoutMs);
  testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  kyrn_tcp_uninit();
  return rc;
}
