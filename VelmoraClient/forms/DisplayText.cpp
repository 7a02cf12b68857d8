#include "forms/DisplayText.h"

#include <QFontMetricsF>
#include <QStringList>

#include <kyrn_toolkit/controls/Label.h>

namespace velmora {

namespace {

constexpr QChar kEllipsisChar(0x2026);

// The text up to its last whole word: a text cut in the middle of a word loses that part of it.
QString CutAtLastWholeWord(const QString& text) {
  qsizetype end = text.size();
  if (end > 0 && !text.at(end - 1).isSpace()) {
    qsizetype blank = end - 1;
    while (blank > 0 && !text.at(blank).isSpace()) --blank;
    if (blank > 0) end = blank;  // one word longer than the whole field keeps what it has
  }
  while (end > 0 && text.at(end - 1).isSpace()) --end;
  return text.left(end);
}

}  // namespace

bool ShowElided(kyrn::ui::Label* label, const QString& text) {
  QString line = text;  // a line break would start a second line the label has no room for
  for (QChar& c : line)
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      c = QLatin1Char(' ');
  const QFontMetricsF metrics(label->effectiveFont());
  const QString shown = metrics.elidedText(line, Qt::ElideRight, label->width());
  label->setText(shown);
  return shown != line;
}

QString DescriptionForDetails(const QString& text, qsizetype fieldLength) {
  QString source = text;
  const bool cut = fieldLength > 0 && text.size() >= fieldLength;
  if (cut) source = CutAtLastWholeWord(source);
  source.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  source.replace(QLatin1Char('\r'), QLatin1Char('\n'));

  QStringList paragraphs;
  QString paragraph;
  for (const QString& rawLine : source.split(QLatin1Char('\n'))) {
    const QString line = rawLine.trimmed();
    if (line.isEmpty()) {
      if (!paragraph.isEmpty()) paragraphs << paragraph;
      paragraph.clear();
    } else {
      paragraph += paragraph.isEmpty() ? line : QLatin1Char('\n') + line;
    }
  }
  if (!paragraph.isEmpty()) paragraphs << paragraph;
  QString result = paragraphs.join(QLatin1String("\n\n"));
  if (cut) result += kEllipsisChar;
  return result;
}

}  // namespace velmora
