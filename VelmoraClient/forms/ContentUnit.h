#pragma once
// The content screen: the panel the session's script builds its interface in, and below it the
// debug memo with its splitter, shown in debug mode only.

#include "forms/ScreenForm.h"

namespace kyrn::ui {
class Image;
class Memo;
class Panel;
class Splitter;
}  // namespace kyrn::ui

namespace velmora {

class TContentForm : public TScreenForm {
 public:
  // Lines the debug memo keeps; the oldest go first.
  static constexpr int kDebugLineLimit = 2000;

  explicit TContentForm(const TTreeLocalizer& localize = {});

  // Shows or hides the debug memo and its splitter, and empties the memo.
  void PrepareDebugMemo(bool debug);
  // Puts `text` above the memo's first line (the newest line stands on top).
  void InsertDebugLine(const QString& text);
  // The memo's lines from the oldest to the newest.
  QStringList DebugLinesOldestFirst() const;

  kyrn::ui::Image* const Image1;
  kyrn::ui::Memo* const DebugMemo;
  kyrn::ui::Splitter* const Splitter;
  kyrn::ui::Panel* const MainPanel;
};

}  // namespace velmora
