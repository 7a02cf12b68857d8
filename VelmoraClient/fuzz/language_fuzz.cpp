// Fuzz target of the language files (locale/*.lng, which a user may replace): the input is the
// file, read as a language and looked up by a few of the keys the screens use.
//
// Seeds (corpus/language): the shipped language files (the test server sends none).
#include <cstdint>
#include <exception>

#include "fuzz_input_file.h"
#include "localization/LocalizationUnit.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kyrn_fuzz::InputFile file(".lng");
  try {
    const TLanguage language(QString::fromUtf8(file.Write(data, size)));
    for (const char* key : {"Name", "Code", "Cancel", "OK", "", "name"}) language.Lookup(QString::fromUtf8(key));
    language.Lookup(language.Name);
  } catch (const std::exception&) {
    // A file that is no language file.
  }
  return 0;
}
