#pragma once
// TScrambledText: a secret kept in memory only in scrambled form (its UTF-8 bytes mixed with a
// key drawn once per process), so that it never sits in clear in the heap between uses.
// Reveal gives the clear text for the one use that needs it. Scrambling hides the text from a
// casual look at memory or a core file; it is no encryption.

#include <QByteArray>
#include <QString>

namespace velmora {

class TScrambledText {
 public:
  TScrambledText() = default;
  explicit TScrambledText(const QString& text) { Set(text); }
  ~TScrambledText();
  TScrambledText(const TScrambledText&) = default;
  TScrambledText& operator=(const TScrambledText&) = default;

  void Set(const QString& text);
  QString Reveal() const;
  bool IsEmpty() const { return m_bytes.isEmpty(); }

 private:
  QByteArray m_bytes;
};

}  // namespace velmora
