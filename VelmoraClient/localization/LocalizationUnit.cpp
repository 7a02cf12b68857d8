/*
 * Loads language files through libkyrn_conf into TLanguage objects, each holding its Name and Code
 * tags and a map of case-folded keys to texts. TLocalization scans a folder in sorted name order,
 * owns every file that loads, and picks a default language (the file named "locale") and a current
 * one. Translate tries the current language, then the default, then returns a prefixed key, and
 * LocalizeTree applies it by control name. InstallLanguageFiles is meant to run before the scan,
 * so that the scan sees the copied files. m_current is atomic so that Translate can read it while
 * SetLanguage swaps it; languages are never removed, so the stored pointers stay valid.
 */
#include "localization/LocalizationUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>

#include <algorithm>

#include <kyrn_toolkit/Control.h>
#include <kyrn_toolkit/TextControl.h>
#include <kyrn_toolkit/controls/ComboBox.h>

#include "binding/Kyrn_conf.h"
#include "utils/ClientError.h"
#include "utils/KyrnBuffers.h"

Q_LOGGING_CATEGORY(lcLocalization, "velmora.localization")

namespace velmora {

TLocalization* Localization = nullptr;

namespace {

// Has tests for this prefix: a key "Title" missing everywhere translates to
// "!LOCALIZATION_NOT_FOUND_Title", which Has rejects.
const QString kNotFoundPrefix = QString(kLocalizationNotFound) + "_";

bool IsNotFound(const QString& text) { return text.compare(kLocalizationNotFound, Qt::CaseInsensitive) == 0; }

// "frlocale", "en.locale" and "LOCALE" all match; "locale.bak" does not.
bool IsLanguageFileName(const QString& name) { return name.endsWith("locale", Qt::CaseInsensitive); }

bool IsDefaultLanguageFileName(const QString& name) {
  return name.compare("locale", Qt::CaseInsensitive) == 0;
}

// Owner of a loaded configuration file.
struct TConfUnload {
  void operator()(kyrn_conf* conf) const noexcept { kyrn_conf_api.kyrn_conf_unload(conf); }
};
using TKyrnConfPtr = std::unique_ptr<kyrn_conf, TConfUnload>;

// The key or the value of one entry; `read` is kyrn_conf_get_tag_name or _value.
template <class Read>
QString ReadEntryText(Read read, const kyrn_conf* conf, int index) {
  kyrn_char* raw = nullptr;
  const int result = read(conf, &raw, index);
  // The buffer takes ownership of raw before the result is checked, so a string handed back by a
  // failed read is still freed; a failed read gives an empty QString.
  TKyrnBuffer<kyrn_char> text(raw);
  if (result != 0 || text == nullptr) return {};
  return QString::fromUtf16(text.get());
}

QStringList SortedEntryNames(const QString& folder) {
  QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                             QDir::Unsorted);
  // Case-sensitive code-unit order, so "Zlocale" comes before "alocale"; this order decides which
  // of two files with the same Code ends up current.
  std::sort(names.begin(), names.end());
  return names;
}

QByteArray ReadWholeFile(const QString& path, bool* ok) {
  QFile file(path);
  *ok = file.open(QIODevice::ReadOnly);
  return *ok ? file.readAll() : QByteArray();
}

}  // namespace

// ---- TLanguage --------------------------------------------------------------------------

TLanguage::TLanguage(const QString& path) {
  kyrn_conf* raw = nullptr;
  if (kyrn_conf_api.kyrn_conf_load(&raw, QFile::encodeName(path).constData()) != 0 || raw == nullptr)
    throw TClientError(QStringLiteral("Impossible to load the language file."));
  const TKyrnConfPtr conf(raw);

  // The tags are taken from the first occurrence, the texts from the last.
  bool hasName = false, hasCode = false;
  const int count = kyrn_conf_api.kyrn_conf_get_tag_count(conf.get());
  for (int i = 0; i < count; ++i) {
    const QString key = ReadEntryText(kyrn_conf_api.kyrn_conf_get_tag_name, conf.get(), i);
    const QString value = ReadEntryText(kyrn_conf_api.kyrn_conf_get_tag_value, conf.get(), i);
    if (key.compare("Name", Qt::CaseInsensitive) == 0) {
      if (!hasName) Name = value;
      hasName = true;
    } else if (key.compare("Code", Qt::CaseInsensitive) == 0) {
      if (!hasCode) Code = value;
      hasCode = true;
    } else {
      // Case folding makes "CANCEL" and "cancel" one entry; insert replaces, so the last
      // occurrence of a text key wins.
      m_texts.insert(key.toCaseFolded(), value);
    }
  }
}

QString TLanguage::Lookup(const QString& key) const {
  // A value stored as "!LOCALIZATION_NOT_FOUND" itself is indistinguishable from a missing key.
  return m_texts.value(key.toCaseFolded(), QString(kLocalizationNotFound));
}

// ---- TLocalization ----------------------------------------------------------------------

TLocalization::TLocalization(const QString& folder, const QString& code) {
  const TLanguage* current = nullptr;
  for (const QString& name : SortedEntryNames(folder)) {
    if (!IsLanguageFileName(name)) continue;
    std::unique_ptr<const TLanguage> language;
    try {
      language = std::make_unique<const TLanguage>(folder + "/" + name);
    } catch (const std::exception&) {
      qCWarning(lcLocalization).noquote() << "Invalid language file: " + name;
      continue;
    }
    // Moving the unique_ptr keeps the object's address, so both raw pointers stay valid; if two
    // names differ only in case, the later one becomes the default.
    if (IsDefaultLanguageFileName(name)) m_default = language.get();
    if (language->Code.compare(code, Qt::CaseInsensitive) == 0) current = language.get();
    m_languages.push_back(std::move(language));
    qCDebug(lcLocalization).noquote() << "Added language from " + name;
  }
  // The languages already loaded are freed along with the partly built object.
  if (m_default == nullptr) throw TClientError(QStringLiteral("Impossible to initialize localization."));
  m_current.store(current != nullptr ? current : m_default);
}

TLocalization::~TLocalization() = default;

bool TLocalization::Has(const QString& text) const { return !text.startsWith(kNotFoundPrefix, Qt::CaseInsensitive); }

QString TLocalization::Translate(const QString& key) const {
  QString text = m_current.load()->Lookup(key);
  if (IsNotFound(text)) text = m_default->Lookup(key);
  if (IsNotFound(text)) return kNotFoundPrefix + key;
  return text;
}

void TLocalization::LocalizeTree(kyrn::ui::Control* root) const {
  if (root == nullptr) return;
  const QString name = root->objectName();
  // Only text controls with a non-empty name are touched, and their text stays as it is when Has
  // rejects the translation.
  auto* textControl = dynamic_cast<kyrn::ui::TextControl*>(root);
  if (textControl != nullptr && !name.isEmpty()) {
    const QString text = Translate(name);
    if (Has(text)) textControl->setText(text);
  }
  for (const QPointer<kyrn::ui::Control>& child : root->childSnapshot())
    if (child) LocalizeTree(child.data());
  if (auto* comboBox = dynamic_cast<kyrn::ui::ComboBox*>(root); comboBox != nullptr && !name.isEmpty()) {
    for (int i = 0; i < comboBox->count(); ++i) {
      // A combo box named "langBox" reads the keys "langBoxItem0", "langBoxItem1", and so on.
      const QString text = Translate(name + "Item" + QString::number(i));
      if (Has(text)) comboBox->setItemText(i, text);
    }
  }
}

void TLocalization::SetLanguage(const QString& code) {
  const auto found = std::find_if(m_languages.begin(), m_languages.end(),
                                  [&](const auto& language) { return language->Code == code; });
  if (found == m_languages.end()) return;
  m_current.store(found->get());
  if (OnLanguageChange) OnLanguageChange();
}

QString TLocalization::CurrentCode() const { return m_current.load()->Code; }

int TLocalization::LanguageCount() const { return static_cast<int>(m_languages.size()); }

// at() throws std::out_of_range for any i outside [0, LanguageCount()); a negative i becomes a
// huge size_t.
const TLanguage& TLocalization::LanguageAt(int i) const { return *m_languages.at(static_cast<size_t>(i)); }

// ---- shipped language files ---------------------------------------------------------------

void InstallLanguageFiles(const QString& shippedFolder, const QString& localeFolder) {
  if (!QDir().mkpath(localeFolder)) {
    qCWarning(lcLocalization).noquote() << "Cannot create the language folder " + localeFolder;
    return;
  }
  const QFileInfoList shipped = QDir(shippedFolder).entryInfoList(QDir::Files, QDir::Name);
  for (const QFileInfo& source : shipped) {
    bool readSource = false, readTarget = false;
    const QByteArray content = ReadWholeFile(source.absoluteFilePath(), &readSource);
    const QString target = localeFolder + "/" + source.fileName();
    // readTarget is needed because a missing target reads as empty, which would otherwise equal an
    // empty source and skip the copy.
    if (!readSource || (ReadWholeFile(target, &readTarget) == content && readTarget)) continue;
    // QSaveFile writes to a temporary file and renames it only on commit, so a failed write leaves
    // the old target untouched.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
      qCWarning(lcLocalization).noquote() << "Cannot install the language file " + source.fileName();
  }
}

}  // namespace velmora
