/*
 * A script object that holds only the path it was made with.
 */
#pragma once
#include <QString>

#include "KyrnScriptCommon.h"

class TestURI : public TKyrnObject {
 public:
  explicit TestURI(const QString& p) : path(p) {}
  QString path;
};
