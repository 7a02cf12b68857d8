#pragma once
// TKyrnScriptResourceStrings: the localised strings of a script package. The resources folder
// beside the script holds strings.xml for the default language and one strings.xml per
// further language in a subfolder. Scripts read them through the global Localization
// (ScriptLocalization) and its Strings (ScriptStrings: one member per default string).
//
// Everything here is read from the downloaded package: a file that is not well-formed raises
// TKyrnScriptResourceError (it passes out of the host's AddSectionFromFile), texts are never
// used as printf formats, and files reached through links leading out of the folder are
// not read.

#include <QString>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "KyrnScriptExport.h"

class TKyrnScript;

class TKyrnScriptResourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TKyrnScriptResourceString {
  std::string Name;
  QString Value;
};

struct TKyrnScriptResourceLanguage {
  std::string Code;
  QString Name;
  std::vector<TKyrnScriptResourceString> Strings;  // file order, names unique

  const TKyrnScriptResourceString* Find(const std::string& name) const;
};

class TKyrnScriptResourceStrings {
 public:
  static const char* const kNotFound;  // "!!NOTFOUND!!"
  // Placeholders beyond this many get no parameter.
  static constexpr int kMaxParameters = 16;
  // A strings file larger than this is refused like a malformed one.
  static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
  // A language with more strings than this is refused the same way: the script engine's own
  // checks make registering n members take time in proportion to n squared.
  static constexpr int kMaxStrings = 10000;

  // Loads every language of folder (ending in "/"); registers the script types when at least
  // one language was found.
  TKyrnScriptResourceStrings(TKyrnScript& host, const QString& folder);
  TKyrnScriptResourceStrings(const TKyrnScriptResourceStrings&) = delete;
  TKyrnScriptResourceStrings& operator=(const TKyrnScriptResourceStrings&) = delete;

  // Loads folder again into this object (a second script file of the same host): the script
  // types stay registered; default strings new to them get their members.
  void Reload(const QString& folder);

  QString FindString(const TKyrnScriptResourceLanguage& language, const std::string& name) const;
  QString GetString(int languageIndex, const std::string& name) const;
  int GetLanguageCount() const { return int(m_languages.size()); }
  int GetLanguageIndex() const { return m_current; }
  bool SetLanguageIndex(int index);
  std::string GetLanguageCode() const;
  bool SetLanguageCode(const std::string& code);
  QString GetLanguageName() const;
  TKyrnScriptResourceStrings* GetStrings() { return this; }
  const std::vector<TKyrnScriptResourceLanguage>& Languages() const { return m_languages; }

  // The text of string `name` in the current language, falling back to the default language
  // and then to "!!" + name (each fallback logged), formatted with args when the member
  // declares parameters.
  QString Lookup(const std::string& name);

  // The script declaration of one string: "string get_<name>()" or
  // "string <name>(int var1,float var2...)" from its "%d" and "%f" placeholders.
  static std::string Declaration(const TKyrnScriptResourceString& string);

 private:
  void LoadAll(const QString& folder);
  void LoadLanguage(const QString& folder, const QString& file);
  void RegisterTypes();
  void RegisterStrings();

  TKyrnScript& m_host;
  int m_current = -1;
  std::vector<TKyrnScriptResourceLanguage> m_languages;
  bool m_registered = false;
  std::unordered_set<std::string> m_registeredNames;  // members of ScriptStrings so far
};
