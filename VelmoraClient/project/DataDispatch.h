#pragma once
// The number reader of the start position ("jumptopos=" of the server address).

#include <QString>

namespace velmora {

// Reads the number in front of the first `separator` of `text` and leaves what follows it in
// `text`; without a separator reads the whole text and leaves it as it is. The number is read
// in the C locale; a part that is no number, or that reads as an infinity or NaN, or lies
// outside the float range, gives 0.
float ReadNextNumber(QString& text, const QString& separator);

// The six numbers of the start position in the URL parameters: the text behind the first
// "jumptopos=" up to the next "&" is split at its first ";" into two groups of up to three
// numbers separated by ","; a group with fewer numbers repeats its last one. Without ";" all
// six are 0. False when the parameters hold no "jumptopos=".
bool ParseStartPosition(const QString& parameters, float (&position)[6]);

}  // namespace velmora
