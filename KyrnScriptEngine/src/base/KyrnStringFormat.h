#pragma once
// Format of the localised strings of a script package: the text comes from the package, so
// it is never handed to a printf-style function. Each specifier
//   "%" [index ":"] ["-"] [width] ["." precision] type
// takes its argument by type from a typed list: d, u, x an integer; e, f, g, n, m a float
// (width, precision and index may be "*", taking an integer). "%%" gives "%". A specifier
// that does not match its argument, or refers past the list, raises KyrnFormatError, and so
// does a result more than 65,536 characters longer than the format.

#include <QString>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "KyrnScriptExport.h"

class KyrnFormatError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct KyrnFormatArg {
  enum Kind { Integer, Float } kind;
  int64_t integer = 0;
  double real = 0;
  static KyrnFormatArg Int(int64_t value) { return {Integer, value, 0}; }
  static KyrnFormatArg Real(double value) { return {Float, 0, value}; }
};

QString KyrnFormat(const QString& format, const std::vector<KyrnFormatArg>& args);
