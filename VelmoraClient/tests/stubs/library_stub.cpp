// A stand-in for one library of the family: exports every name of one binding list as a
// function that returns at once. The loaders only look the names up; nothing calls them.
// VELMORA_STUB_LIST names the list macro (KYRN_CLI_API_FUNCTIONS, ...).

#include "binding/KyrnLibraries.h"

#define VELMORA_STUB_SYMBOL(name) \
  asm(".globl " #name "\n.type " #name ", @function\n" #name ":\n\tret\n.size " #name ", 1\n");

VELMORA_STUB_LIST(VELMORA_STUB_SYMBOL)
