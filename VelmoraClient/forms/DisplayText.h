#pragma once
// Texts of the start screen fitted to where they show.

#include <QString>

namespace kyrn::ui {
class Label;
}

namespace velmora {

// Shows `text` on the one line of `label` (its line breaks as blanks): whole when it fits the
// label's width, else cut at the right and ended with "…". True when it was cut.
bool ShowElided(kyrn::ui::Label* label, const QString& text);

// A description as the details show it. Line ends of every kind ("\r\n", "\r", "\n") end a
// line; blanks around a line break go; one or more blank lines between two texts make one
// paragraph break (an empty line), and blank lines before and after the text go. A
// description of `fieldLength` code units or more filled the list's field and was cut there:
// it then ends at its last whole word, followed by "…".
QString DescriptionForDetails(const QString& text, qsizetype fieldLength);

}  // namespace velmora
