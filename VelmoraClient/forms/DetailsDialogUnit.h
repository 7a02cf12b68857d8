#pragma once
// The details of a content, shown over the (blurred) start screen: a panel, sized to what it
// shows and centred, with the title, the picture, the description with its date and copyright,
// and the Connect and Cancel buttons.

#include <QImage>
#include <functional>

#include "forms/ScreenForm.h"

class TQ9ImageButton;
namespace kyrn::ui {
class Image;
class Label;
class Rectangle;
class ScrollBox;
}  // namespace kyrn::ui

namespace velmora {

class TDetailsDialogForm : public TScreenForm {
 public:
  explicit TDetailsDialogForm(const TTreeLocalizer& localize = {});

  void Show(kyrn::ui::Control* host);
  void Hide();

  // The title shows on one line, elided at the right when it is wider than the dialog.
  void SetTitle(const QString& text);
  const QString& Title() const { return m_title; }
  // Each stores its text and composes the main text again.
  void SetDescription(const QString& text);
  void SetCopyright(const QString& text);
  void SetDate(const QString& text);
  void SetBitmap(const QImage& bitmap);
  // The description, a blank line, "PublishedDateString" and the date, a blank line,
  // "CopyrightString" and the copyright (the two key texts in the current language). The
  // description's blank lines make paragraphs, and one the list cut ends at a whole word with
  // "…" (DescriptionForDetails).
  QString ComposeMainText() const;
  void ComposeText();

  QString ContentId;
  std::function<void(TDetailsDialogForm& sender)> OnConnect;
  std::function<void(TDetailsDialogForm& sender)> OnCancel;

  kyrn::ui::Control* const MainPanel;
  kyrn::ui::Label* const TitleLabel;
  kyrn::ui::Rectangle* const TopLine;
  kyrn::ui::Control* const ButtonLayout;
  TQ9ImageButton* const CancelButton;
  TQ9ImageButton* const ConnectButton;
  kyrn::ui::Rectangle* const BottomLine;
  kyrn::ui::ScrollBox* const VertScrollBox;
  kyrn::ui::Image* const Image;
  kyrn::ui::Control* const TextLayout;
  kyrn::ui::Label* const MainTextLabel;

 private:
  void TextLayoutResize();
  void ElideTitle();
  // Sets the main text into its label, measured at the label's width.
  void ShowMainText();
  // Sizes the panel to its content within the dialog's space: the text beside the picture in a
  // column of its usual width, wider where a long text then fits the height, and no larger than
  // the space (the text scrolls then); the buttons as high as the style makes push buttons.
  void FitToContent();

  QString m_title;
  QString m_description, m_copyright, m_date;
  float m_textWidth = -1;
};

}  // namespace velmora
