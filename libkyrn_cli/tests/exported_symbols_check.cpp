// The shipped shared objects of the library family export their public functions only: no
// internal entry point (test settings, fault injection, the limited download) is in their
// dynamic symbol tables, and none can be found by name in a process that loads them.

#include <dlfcn.h>
#include <elf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The hooks the tests use; each must stay out of every shared object.
const char* const kInternalNames[] = {
    "kyrn_tcp_internal_set_keepalive_timing", "kyrn_tcp_internal_set_server_timing",
    "kyrn_tcp_internal_set_server_bind_address", "kyrn_tcp_internal_fail_next_accepts",
    "kyrn_tcp_internal_registered_count",      "kyrn_cli_internal_set_timeout_ms",
    "kyrn_cli_internal_timeout_ms",             "kyrn_http_get_limited",
};

std::vector<std::string> shipped_libraries()
{
  std::vector<std::string> paths;
  std::stringstream list(KYRN_SHIPPED_LIBRARIES);
  for (std::string path; std::getline(list, path, '|');)
    if (!path.empty())
      paths.push_back(path);
  return paths;
}

// The names a shared object defines in its dynamic symbol table (global and weak symbols that
// are not undefined), read from the ELF file itself. Empty when the file is no 64-bit ELF.
std::set<std::string> exported_names(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file{std::istreambuf_iterator<char>(in), {}};
  auto fits = [&](uint64_t offset, uint64_t size) {
    return offset <= file.size() && size <= file.size() - offset;
  };
  std::set<std::string> names;
  Elf64_Ehdr header{};
  if (!fits(0, sizeof header))
    return names;
  std::memcpy(&header, file.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
    return names;
  auto section = [&](uint64_t index, Elf64_Shdr& out) {
    const uint64_t at = header.e_shoff + index * sizeof(Elf64_Shdr);
    if (index >= header.e_shnum || !fits(at, sizeof out))
      return false;
    std::memcpy(&out, file.data() + at, sizeof out);
    return true;
  };
  for (uint64_t index = 0; index < header.e_shnum; ++index) {
    Elf64_Shdr symbols{};
    Elf64_Shdr strings{};
    if (!section(index, symbols) || symbols.sh_type != SHT_DYNSYM ||
        !section(symbols.sh_link, strings) || !fits(symbols.sh_offset, symbols.sh_size) ||
        !fits(strings.sh_offset, strings.sh_size))
      continue;
    for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol{};
      std::memcpy(&symbol, file.data() + symbols.sh_offset + at, sizeof symbol);
      const unsigned binding = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK) ||
          symbol.st_name >= strings.sh_size)
        continue;
      const char* name = file.data() + strings.sh_offset + symbol.st_name;
      names.insert(std::string(name, strnlen(name, strings.sh_size - symbol.st_name)));
    }
  }
  return names;
}

TEST(ExportedSymbols, ShippedLibrariesExportNoInternalEntryPoint)
{
  const std::vector<std::string> libraries = shipped_libraries();
  ASSERT_FALSE(libraries.empty());
  for (const std::string& library : libraries) {
    SCOPED_TRACE(library);
    const std::set<std::string> names = exported_names(library);
    // The table was read: every library of the family exports public kyrn_ functions.
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [](const std::string& name) { return name.rfind("kyrn_", 0) == 0; }));
    for (const std::string& name : names) {
      EXPECT_EQ(name.find("_internal_"), std::string::npos) << name;
      EXPECT_NE(name, "kyrn_http_get_limited");
    }
  }
}

TEST(ExportedSymbols, InternalNamesCannotBeFoundInAProcessThatLoadsTheClientLibrary)
{
  // The protocol library brings the TCP layer and the core library with it.
  void* library = dlopen(KYRN_CLI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_NE(dlsym(library, "kyrn_cli_init"), nullptr);
  EXPECT_NE(dlsym(library, "kyrn_tcp_init"), nullptr);
  for (const char* name : kInternalNames)
    EXPECT_EQ(dlsym(library, name), nullptr) << name;
  // Left loaded: what the libraries' start-up allocated stays reachable from their globals
  // (unloaded, the leak checker would report it).
}

}  // namespace
