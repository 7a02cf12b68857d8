/*
 * Gives scripts two types: URIExtensionFilter, whose text gathers categories as "description
 * (patterns)|patterns" pairs joined by '|', and URI, which holds a path chosen through the open or
 * save file dialog. Each change to a stored text is charged to its object through ScriptCharge, so
 * the new length is accounted for. Register declares the filter type first, then URI with its
 * factory, its two selection methods, the read-only AsString and the casts to and from Object.
 * MakeURI, installed in KyrnScriptServices during static initialisation, lets the host make a URI
 * that already has a path.
 */
#include "KyrnURI.h"

#include <memory>

#include "KyrnFileAccess.h"
#include "KyrnFileDialogs.h"
#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptHeldText.h"
#include "KyrnScriptServices.h"

// Example: "Images" with "*.png;*.jpg" gives "Images (*.png, *.jpg)|*.png;*.jpg"; a later category
// is appended after another '|'.
void TKyrnURIExtensionFilter::AddCategory(const QString& description, const QString& extensions) {
  QString shown = extensions;
  shown.replace(';', ", ");
  const QString entry = description + " (" + shown + ")|" + extensions;
  m_text = m_text.isEmpty() ? entry : m_text + '|' + entry;
}

void TKyrnURIExtensionFilter::ScriptAddCategory(const std::string& description, const std::string& extensions) {
  const QString shownDescription = QString::fromUtf8(description);
  const QString shownExtensions = QString::fromUtf8(extensions);
  // The category adds its description once and its extensions twice, with a few separators.
  const qsizetype added = shownDescription.size() + 2 * shownExtensions.size() + 2 * shownExtensions.count(';') + 4;
  // Replace receives the estimated new size, the change itself, and a lambda that measures m_text
  // once it has changed.
  ScriptCharge(&m_text).Replace(KyrnTextBytes(m_text.size() + added), [&] { AddCategory(shownDescription, shownExtensions); },
                                [this] { return KyrnTextBytes(m_text.size()); });
}

std::string TKyrnURIExtensionFilter::ScriptToString() const { return m_text.toUtf8().toStdString(); }

TKyrnURIExtensionFilter* TKyrnURIExtensionFilter::Factory() { return KyrnMakeForScript<TKyrnURIExtensionFilter>(); }

// The unique_ptr frees the filter if the charge leaves by an exception; the text is charged before
// m_text takes it.
TKyrnURIExtensionFilter* TKyrnURIExtensionFilter::FactoryText(const std::string& text) {
  std::unique_ptr<TKyrnURIExtensionFilter> filter(KyrnMakeForScript<TKyrnURIExtensionFilter>());
  const QString kept = QString::fromUtf8(text);
  filter->ScriptCharge(&filter->m_text).Resize(KyrnTextBytes(kept.size()));
  filter->m_text = kept;
  return filter.release();
}

std::string TKyrnURI::ScriptAsString() const { return m_path.toUtf8().toStdString(); }

// An empty choice changes nothing and returns whether an earlier selection succeeded, so a URI
// picked once keeps returning true; a chosen path is also passed to the active file access policy,
// if there is one.
bool TKyrnURI::Select(const QString& chosen) {
  if (!chosen.isEmpty()) {
    m_path = chosen;
    m_set = true;
    if (TKyrnFileAccess* policy = TKyrnFileAccess::Active()) policy->AddPickedPath(chosen);
  }
  return m_set;
}

// A null filter opens the dialog with an empty filter text.
bool TKyrnURI::ScriptSelectLocalFileToOpen(TKyrnURIExtensionFilter* filter) {
  const TKyrnHeldWhileScriptRuns held(*this);
  return Select(KyrnFileDialogs().SelectFileToOpen(filter != nullptr ? filter->Text() : QString()));
}

bool TKyrnURI::ScriptSelectLocalFileToSave(TKyrnURIExtensionFilter* filter) {
  const TKyrnHeldWhileScriptRuns held(*this);
  return Select(KyrnFileDialogs().SelectFileToSave(filter != nullptr ? filter->Text() : QString()));
}

TKyrnURI* TKyrnURI::Factory() { return KyrnMakeForScript<TKyrnURI>(); }

TKyrnURI* TKyrnURI::FromObject(TKyrnObject* object) { return dynamic_cast<TKyrnURI*>(object); }

TKyrnObject* TKyrnURI::ToObject(TKyrnURI* object) { return object; }

void TKyrnURI::Register(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& helper = KyrnBuildHelper(instance);
  const std::string filter = "URIExtensionFilter";
  // Registered before URI, whose two selection methods take a URIExtensionFilter@.
  helper.RegisterCountedType(filter);
  helper.RegisterFactory(filter, "URIExtensionFilter@ URIExtensionFilter()",
                         KyrnFunction<&TKyrnURIExtensionFilter::Factory>());
  helper.RegisterFactory(filter, "URIExtensionFilter@ URIExtensionFilter(string)",
                         KyrnFunction<&TKyrnURIExtensionFilter::FactoryText>());
  helper.RegisterMethod(filter, "void AddCategory(string, string)",
                        KyrnMethod<&TKyrnURIExtensionFilter::ScriptAddCategory>());
  helper.RegisterMethod(filter, "string ToString()", KyrnMethod<&TKyrnURIExtensionFilter::ScriptToString>());

  const std::string type = "URI";
  helper.RegisterCountedType(type);
  helper.RegisterFactory(type, "URI@ URI()", KyrnFunction<&Factory>());
  helper.RegisterMethod(type, "bool SelectLocalFileToOpen(URIExtensionFilter@)",
                        KyrnMethod<&TKyrnURI::ScriptSelectLocalFileToOpen>());
  helper.RegisterMethod(type, "bool SelectLocalFileToSave(URIExtensionFilter@)",
                        KyrnMethod<&TKyrnURI::ScriptSelectLocalFileToSave>());
  helper.RegisterReadOnlyProperty(type, "AsString", "string", KyrnMethod<&TKyrnURI::ScriptAsString>());
  // FromObject gives null for an Object that is not a URI, since it uses dynamic_cast.
  helper.RegisterCasts("Object", type, KyrnObjLast<&FromObject>(), KyrnObjLast<&ToObject>());
}

KYRN_SCRIPT_REGISTRATION(kyrnOrderURI, TKyrnURI::Register)

namespace {

// The path is charged after construction; the unique_ptr frees the URI if that charge leaves by an
// exception.
TKyrnObject* MakeURI(const QString& path) {
  std::unique_ptr<TKyrnURI> uri(KyrnMakeForScript<TKyrnURI>(path));
  uri->ScriptCharge(&uri->GetPath()).Resize(KyrnTextBytes(path.size()));
  return uri.release();
}

// The host makes the URIs of Script.GetResource through this.
const bool kURIMakerInstalled = (KyrnScriptServices().MakeURI = &MakeURI, true);

}  // namespace
