#pragma once

// The most characters a control keeps of a text it is given. Laying out and drawing a text
// costs in proportion to its length, and a script can build texts of many megabytes in a few
// statements: a longer text is cut, at a whole character, and the cut is logged.

#include <QtCore/QString>

namespace kyrn::ui {

// Labels, buttons, check boxes, edits, list and tree rows, combo box items, tab captions,
// window captions and every other text a control shows.
inline constexpr qsizetype k_maxControlTextLength = 64 * 1024;
// A memo's whole text, its lines together.
inline constexpr qsizetype k_maxMemoTextLength = 1024 * 1024;

// `text`, or its first `limit` characters (one fewer where the last would split a surrogate
// pair). Cuts are logged: the first, then each time their count doubles.
QString cappedText(const QString& text, qsizetype limit = k_maxControlTextLength);

} // namespace kyrn::ui
