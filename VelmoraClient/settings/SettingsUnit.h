#pragma once
// The user's settings, kept in the INI file user.conf in <appdata>.
//
// One section, "VelmoraClient", with the keys Language, AuthorName, ContentsListURL and
// PerformSpeedTest (the integer 1 or 0), and the main window's WindowGeometry and
// WindowMaximized. Other sections and keys of the file are left as they are. Every Load and
// Save opens the file afresh; between saves memory and file may differ.

#include <QRect>
#include <QString>

#include "utils/ScrambledText.h"

namespace velmora {

class TVelmoraSettings {
 public:
  // Stores the file name and loads the file.
  explicit TVelmoraSettings(const QString& fileName);
  // Saves the settings.
  ~TVelmoraSettings();

  TVelmoraSettings(const TVelmoraSettings&) = delete;
  TVelmoraSettings& operator=(const TVelmoraSettings&) = delete;

  // The administrator password's value when user.conf names none.
  static inline const QString kDefaultAdminPassword = QStringLiteral("VelmoraAdmin2026");

  // Reads the five keys; a missing file, section or key gives its default (empty texts, the
  // speed test on, the default administrator password). A PerformSpeedTest that is no integer
  // reads as on, any non-zero integer as on, zero as off.
  void Load();
  // Writes the five keys into a file that is readable by its owner only before anything is
  // written (it holds a password); a failed write is not reported.
  void Save();
  // Language "en", no author name, no contents list, the speed test on, the default
  // administrator password; the window's geometry stays. Writes nothing.
  void RestoreDefaults();

  // The content site's host (with ":port" when it has one): the environment variable
  // VELMORA_CONTENT_SITE when it holds such a host (letters, digits, '.', '-', then an optional
  // ":" and a port), else the host the program was built with.
  static QString GetContentSiteHost();
  // The address of the content site's default contents list, a "kyrnlist://" address.
  static QString GetDefaultListURL();

  // The most characters of an author name kept, in memory and in the file: a longer one, set
  // by a script or read from a hand-edited file, is cut at a whole character.
  static constexpr qsizetype kMaxAuthorNameLength = 256;
  static QString CappedAuthorName(const QString& name);

  QString Language, AuthorName, ContentsListURL;
  bool PerformSpeedTest = true;
  // The password the client gives in place of the user's for administrators' edits and
  // deletions of shared annotations; held scrambled.
  TScrambledText AdminPassword{kDefaultAdminPassword};
  // The main window at the end of the last run: its frame's top left and its client size
  // (invalid when none is known, or the file's value is no rectangle), and whether it was
  // maximised. Saved only when valid.
  QRect WindowGeometry;
  bool WindowMaximized = false;

 private:
  const QString m_fileName;
};

// The program's one instance; set by the main window.
extern TVelmoraSettings* VelmoraSettings;

}  // namespace velmora
