// Fuzz target of the key/value files (user.conf, the session's settings): the input is the
// file; every entry is read back by index and by name.
//
// Seeds (corpus/conf): the user.conf velmora-client wrote in the recorded session, and the head
// of a shipped language file (the same format).
#include <cstdint>

#include "fuzz_input_file.h"
#include "kyrn_common.h"
#include "kyrn_string.h"
#include "kyrn_conf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kyrn_fuzz::InputFile file(".conf");
  kyrn_conf* conf = nullptr;
  if (kyrn_conf_load(&conf, file.Write(data, size)) != 0 || conf == nullptr) return 0;
  const int count = kyrn_conf_get_tag_count(conf);
  for (int i = 0; i < count; ++i) {
    kyrn_char* name = nullptr;
    kyrn_char* value = nullptr;
    if (kyrn_conf_get_tag_name(conf, &name, i) == 0 && name != nullptr) {
      kyrn_char* found = nullptr;
      if (kyrn_conf_get_string(conf, &found, name, u"") == 0) kyrn_free(found);
      kyrn_conf_get_int(conf, name, -1);
      kyrn_free(name);
    }
    if (kyrn_conf_get_tag_value(conf, &value, i) == 0) kyrn_free(value);
  }
  kyrn_char* missing = nullptr;
  if (kyrn_conf_get_string(conf, &missing, u"VelmoraClient", u"none") == 0) kyrn_free(missing);
  kyrn_conf_unload(conf);
  char* found = nullptr;
  if (kyrn_conf_find_ansistring(file.Path(), &found, u"Language", "") == 0) kyrn_free(found);
  return 0;
}
