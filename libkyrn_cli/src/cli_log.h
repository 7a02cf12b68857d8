#pragma once
// Log lines of the protocol client. Error and debug texts carry the tag
// "[kyrn_cli, <operation>] "; access texts start with the client ID in brackets instead.

#include "kyrn_log.h"

#define CLI_LOG(level, operation, format, ...) \
  kyrn_log_message((level), "[kyrn_cli, %s] " format, (operation) __VA_OPT__(, ) __VA_ARGS__)

#define CLI_LOG_ACCESS(format, ...) kyrn_log_message(KYRN_LOG_ACCESS, format __VA_OPT__(, ) __VA_ARGS__)
