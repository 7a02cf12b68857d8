#pragma once
// A label that acts as a link: a click, or Return, Enter or Space while it has the focus, raises
// its onClick. It takes the focus by Tab and shows the focus frame there as the buttons do; while
// disabled it shows greyed, without the hand cursor, and takes neither clicks nor the focus.

#include <kyrn_toolkit/controls/Label.h>

namespace velmora {

class TLinkLabel : public kyrn::ui::Label {
  Q_OBJECT

 public:
  // Underlined, in the link colour given, with the hand cursor; focusable.
  explicit TLinkLabel(kyrn::ui::Control* owner = nullptr, kyrn::ui::Argb color = 0xFF1A5EB0);

 protected:
  void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
};

}  // namespace velmora
