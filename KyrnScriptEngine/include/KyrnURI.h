#pragma once
// TKyrnURI (script type URI): the name of a local file, with a flag that says whether a path
// was ever given. Scripts get paths only from the file dialogs, from Script.GetResource and
// from the client. TKyrnURIExtensionFilter (script type URIExtensionFilter) builds the filter
// text of those dialogs.

#include <QString>
#include <string>

#include "KyrnScriptCommon.h"
#include "KyrnScriptExport.h"

class TKyrnScriptInstance;

class KYRN_SCRIPT_EXPORT TKyrnURIExtensionFilter : public TKyrnObject {
 public:
  TKyrnURIExtensionFilter() = default;
  explicit TKyrnURIExtensionFilter(const QString& text) : m_text(text) {}

  // "description (ext1, ext2)|ext1;ext2", appended with "|" to a non-empty text.
  void AddCategory(const QString& description, const QString& extensions);
  const QString& Text() const { return m_text; }

  void ScriptAddCategory(const std::string& description, const std::string& extensions);
  std::string ScriptToString() const;
  static TKyrnURIExtensionFilter* Factory();
  static TKyrnURIExtensionFilter* FactoryText(const std::string& text);

 private:
  QString m_text;
};

class KYRN_SCRIPT_EXPORT TKyrnURI : public TKyrnObject {
 public:
  TKyrnURI() = default;
  explicit TKyrnURI(const QString& path) : m_path(path), m_set(true) {}
  TKyrnURI(const TKyrnURI& other) = default;
  TKyrnURI& operator=(const TKyrnURI&) = delete;

  const QString& GetPath() const { return m_path; }
  bool IsSet() const { return m_set; }

  std::string ScriptAsString() const;
  // Show the open or save dialog; a confirmed choice becomes the path (and a path the script
  // may use). True when the URI holds a path afterwards.
  bool ScriptSelectLocalFileToOpen(TKyrnURIExtensionFilter* filter);
  bool ScriptSelectLocalFileToSave(TKyrnURIExtensionFilter* filter);

  static TKyrnURI* Factory();
  static TKyrnURI* FromObject(TKyrnObject* object);  // null for null and for another class
  static TKyrnObject* ToObject(TKyrnURI* object);

  // URIExtensionFilter, then URI.
  static void Register(TKyrnScriptInstance& instance);

 private:
  bool Select(const QString& chosen);

  QString m_path;
  bool m_set = false;
};
