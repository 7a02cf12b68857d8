/*
 * Loads and saves the TVelmoraSettings fields from an INI file through QSettings, one key per
 * field; the constructor loads and the destructor saves. Reads accept hand-edited values: texts
 * split at commas are joined again, flags are parsed as integers, and values that are not
 * rectangles become invalid geometry. Save first makes the file owner-only and writes nothing if
 * that fails. The global VelmoraSettings is defined here as null until it is set.
 */
#include "settings/SettingsUnit.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#ifndef VELMORA_CONTENT_SITE
#error "VELMORA_CONTENT_SITE (the content site's host) is set by the build"
#endif

namespace velmora {

TVelmoraSettings* VelmoraSettings = nullptr;

namespace {

constexpr const char* kLanguageKey = "VelmoraClient/Language";
constexpr const char* kAuthorNameKey = "VelmoraClient/AuthorName";
constexpr const char* kContentsListKey = "VelmoraClient/ContentsListURL";
constexpr const char* kSpeedTestKey = "VelmoraClient/PerformSpeedTest";
constexpr const char* kAdminPasswordKey = "VelmoraClient/AdminPassword";
constexpr const char* kWindowGeometryKey = "VelmoraClient/WindowGeometry";
constexpr const char* kWindowMaximizedKey = "VelmoraClient/WindowMaximized";

// A hand-written value with unquoted commas comes back from QSettings as a list of its parts.
QString ReadText(const QSettings& file, const char* key) {
  const QVariant value = file.value(key);
  // For example, a value written as a,b comes back as the list [a, b] and is joined back into a,b.
  return value.typeId() == QMetaType::QStringList ? value.toStringList().join(',') : value.toString();
}

bool ReadFlag(const QSettings& file, const char* key, bool defaultValue) {
  bool isInteger = false;
  // For example, " 1 " reads as true, "0" as false, and "yes" or a missing key gives defaultValue.
  const int value = ReadText(file, key).trimmed().toInt(&isInteger);
  return isInteger ? value != 0 : defaultValue;
}

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

// Creates `fileName` empty and owner-only, or makes the file there owner-only; false when
// neither works (its folder is missing or not writable).
bool MakeOwnerOnly(const QString& fileName) {
  QFile file(fileName);
  // An existing file is changed only when its permissions differ. NewOnly makes the create fail
  // instead of opening a file that appeared after the exists() check.
  if (file.exists()) return file.permissions() == kOwnerOnly || file.setPermissions(kOwnerOnly);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)) return false;
  file.close();
  return true;
}

}  // namespace

TVelmoraSettings::TVelmoraSettings(const QString& fileName) : m_fileName(fileName) { Load(); }

TVelmoraSettings::~TVelmoraSettings() { Save(); }

void TVelmoraSettings::Load() {
  const QSettings file(m_fileName, QSettings::IniFormat);
  Language = ReadText(file, kLanguageKey);
  AuthorName = CappedAuthorName(ReadText(file, kAuthorNameKey));
  ContentsListURL = ReadText(file, kContentsListKey);
  PerformSpeedTest = ReadFlag(file, kSpeedTestKey, true);
  // Only a missing key gives the default; a key that is present keeps its text, even an empty one.
  AdminPassword.Set(file.contains(kAdminPasswordKey) ? ReadText(file, kAdminPasswordKey) : kDefaultAdminPassword);
  const QVariant geometry = file.value(kWindowGeometryKey);
  // QSettings reads a stored rectangle back as a QRect; any other value gives an invalid QRect,
  // which Save then skips.
  WindowGeometry = geometry.typeId() == QMetaType::QRect ? geometry.toRect() : QRect();
  WindowMaximized = ReadFlag(file, kWindowMaximizedKey, false);
}

void TVelmoraSettings::Save() {
  // The file holds a password: it is owner-only before anything is written into it. The
  // writer replaces it by a new file that takes over the permissions of the one in place.
  if (!MakeOwnerOnly(m_fileName)) return;
  QSettings file(m_fileName, QSettings::IniFormat);
  file.setValue(kLanguageKey, Language);
  file.setValue(kAuthorNameKey, AuthorName);
  file.setValue(kContentsListKey, ContentsListURL);
  file.setValue(kSpeedTestKey, PerformSpeedTest ? 1 : 0);
  file.setValue(kAdminPasswordKey, AdminPassword.Reveal());
  // An invalid geometry leaves the file's earlier WindowGeometry and WindowMaximized keys as they
  // are.
  if (WindowGeometry.isValid()) {
    file.setValue(kWindowGeometryKey, WindowGeometry);
    file.setValue(kWindowMaximizedKey, WindowMaximized ? 1 : 0);
  }
  file.sync();
}

void TVelmoraSettings::RestoreDefaults() {
  Language = "en";
  AuthorName.clear();
  ContentsListURL.clear();
  PerformSpeedTest = true;
  AdminPassword.Set(kDefaultAdminPassword);
}

QString TVelmoraSettings::CappedAuthorName(const QString& name) {
  if (name.size() <= kMaxAuthorNameLength) return name;
  qsizetype kept = kMaxAuthorNameLength;
  // Stepping back one unit keeps a surrogate pair whole: with 257 units and a pair at indices 255
  // and 256, 255 units are kept.
  if (name.at(kept - 1).isHighSurrogate() && name.at(kept).isLowSurrogate()) --kept;
  return name.left(kept);
}

QString TVelmoraSettings::GetContentSiteHost() {
  static const QRegularExpression kHost(QStringLiteral("^[A-Za-z0-9.-]{1,253}(:[0-9]{1,5})?$"));
  const QString configured = qEnvironmentVariable("VELMORA_CONTENT_SITE");
  // An unset or empty variable fails the 1-to-253 character pattern and falls back to the build's
  // host; the variable is read again on each call.
  if (kHost.match(configured).hasMatch()) return configured;
  return QStringLiteral(VELMORA_CONTENT_SITE);
}

QString TVelmoraSettings::GetDefaultListURL() {
  return QStringLiteral("kyrnlist://") + GetContentSiteHost() +
         QStringLiteral("/contents/api.php?cmd=getcontents&id=default");
}

}  // namespace velmora
