/*
 * Holds a secret as its UTF-8 bytes XORed with a random per-process key and each byte's index; Set
 * scrambles on the way in, Reveal unscrambles a copy, and buffers are zeroed before release.
 */
#include "utils/ScrambledText.h"

#include <QRandomGenerator>
#include <array>
#include <cstdint>

namespace velmora {

namespace {

constexpr size_t kKeySize = 64;

const std::array<uint8_t, kKeySize>& Key() {
  static const std::array<uint8_t, kKeySize> key = [] {
    std::array<uint8_t, kKeySize> drawn{};
    for (uint8_t& byte : drawn) byte = uint8_t(QRandomGenerator::system()->bounded(256));
    return drawn;
  }();
  return key;
}

// Scrambling and unscrambling are the same mix.
void Mix(QByteArray& bytes) {
  const auto& key = Key();
  // Byte i mixes with key[i mod 64] and the low byte of i, so byte 65 uses key[1] ^ 65; applying
  // the mix twice restores it.
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(uint8_t(bytes[i]) ^ key[size_t(i) % kKeySize] ^ uint8_t(i));
}

void Wipe(QByteArray& bytes) {
  // A shared buffer is still used by another copy; filling it would only detach a new one, so it
  // is left to its last holder.
  if (bytes.isDetached()) bytes.fill('\0');
  bytes.clear();
}

}  // namespace

TScrambledText::~TScrambledText() { Wipe(m_bytes); }

void TScrambledText::Set(const QString& text) {
  Wipe(m_bytes);
  m_bytes = text.toUtf8();
  Mix(m_bytes);
}

QString TScrambledText::Reveal() const {
  QByteArray clear = m_bytes;
  Mix(clear);
  const QString text = QString::fromUtf8(clear);
  Wipe(clear);
  return text;
}

}  // namespace velmora
