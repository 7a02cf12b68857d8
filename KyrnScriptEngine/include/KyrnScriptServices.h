#pragma once
// Seams between the host and units that are built beside it: the URI type (GetResource) and
// the package's localised strings (AddSectionFromFile, SetLanguage, GetLanguage). Each unit
// installs its maker from a static initialiser in its .cpp; the host uses whatever is set.

#include <QString>
#include <string>

#include "KyrnScriptCommon.h"

class TKyrnScriptInstance;

// The host's view of the localised strings of a script package.
class KYRN_SCRIPT_EXPORT TKyrnScriptLanguages {
 public:
  virtual ~TKyrnScriptLanguages() = default;
  virtual bool SetLanguageCode(const std::string& code) = 0;
  virtual std::string GetLanguageCode() const = 0;
};

// Makes a URI (script type URI) holding a local path; the script owns it.
using TKyrnURIMaker = TKyrnObject* (*)(const QString& path);
// Loads the resources folder (ends in "/") and registers its script types on the host; may
// throw (a malformed strings file), which passes out of AddSectionFromFile.
using TKyrnLanguagesMaker = TKyrnScriptLanguages* (*)(TKyrnScriptInstance& host, const QString& folder);

struct TKyrnScriptServices {
  TKyrnURIMaker MakeURI = nullptr;
  TKyrnLanguagesMaker MakeLanguages = nullptr;
};

KYRN_SCRIPT_EXPORT TKyrnScriptServices& KyrnScriptServices();
