/*
 * Sets up the content screen over a stretched background and keeps its debug memo.
 * PrepareDebugMemo shows or hides the memo and empties it. InsertDebugLine puts each new line on
 * top and trims the memo from the bottom down to kDebugLineLimit, and DebugLinesOldestFirst reads
 * the lines back in reverse. Because new lines go on top, the last line is always the oldest, and
 * both the trimming and the reverse read rely on that.
 */
#include "ContentUnit.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>

#include <kyrn_toolkit/controls/Image.h>
#include <kyrn_toolkit/controls/Memo.h>
#include <kyrn_toolkit/controls/Panel.h>
#include <kyrn_toolkit/controls/Splitter.h>

#include "forms/Artwork.h"

namespace velmora {

namespace {
constexpr float kContentFormWidth = 657, kContentFormHeight = 447;
}

TContentForm::TContentForm(const TTreeLocalizer& localize)
    : TScreenForm(kContentFormWidth, kContentFormHeight),
      Image1(Add<kyrn::ui::Image>(Form(), "Image1", kyrn::ui::Align::Client)),
      // Bottom-aligned in this order: the memo at the very bottom, the splitter above it.
      DebugMemo(Add<kyrn::ui::Memo>(MainLayout, "DebugMemo", kyrn::ui::Align::Bottom)),
      Splitter(Add<kyrn::ui::Splitter>(MainLayout, "Splitter", kyrn::ui::Align::Bottom)),
      MainPanel(Add<kyrn::ui::Panel>(MainLayout, "MainPanel", kyrn::ui::Align::Client)) {
  Image1->setBitmap(DrawBackground(int(kContentFormWidth), int(kContentFormHeight)));
  Image1->setWrapMode(kyrn::ui::ImageWrapMode::Stretch);
  Image1->sendToBack();
  // The script lays its controls out by alignment, seldom in the order it makes them: Tab
  // follows the screen instead, the debug memo last.
  MainLayout->setTabOrderByPlace(true);
  DebugMemo->setHeight(111);
  Splitter->setHeight(2);
  Splitter->setMinSize(20);
  Splitter->setCursorShape(kyrn::ui::CursorShape::SizeNS);
  Localize(localize);
}

void TContentForm::PrepareDebugMemo(bool debug) {
  DebugMemo->setVisible(debug);
  Splitter->setVisible(debug);
  DebugMemo->reset();
}

void TContentForm::InsertDebugLine(const QString& text) {
  QPlainTextEdit* edit = DebugMemo->textEdit();
  QTextCursor cursor(edit->document());
  // An empty memo still counts one empty line. The first text goes in without a newline, so no
  // blank line is left under it.
  const bool empty = DebugMemo->lineCount() == 1 && DebugMemo->line(0).isEmpty();
  cursor.movePosition(QTextCursor::Start);
  cursor.insertText(empty ? text : text + '\n');
  // Each pass removes the bottom block, which holds the oldest line: a memo at 2001 lines loses
  // one line.
  while (edit->document()->blockCount() > kDebugLineLimit) {
    QTextCursor last(edit->document()->lastBlock());
    last.select(QTextCursor::BlockUnderCursor);
    last.removeSelectedText();
  }
}

QStringList TContentForm::DebugLinesOldestFirst() const {
  QStringList lines;
  // Reads from the last line, the oldest, up to the first, the newest.
  for (int i = DebugMemo->lineCount() - 1; i >= 0; --i) lines.append(DebugMemo->line(i));
  return lines;
}

}  // namespace velmora
