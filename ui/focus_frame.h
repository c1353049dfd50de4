// A dotted frame inside the button that has the keyboard focus, drawn over
// what the application's style draws, so that the focus is plain to see
// while one moves with Tab. It shows once the keyboard has moved the focus
// in the window, as the style's own focus cues do.
#pragma once

class QObject;
class QStyle;

namespace ui {

// A style for buttons (QWidget::setStyle) that draws as the application's
// style does, plus the focus frame. It belongs to `owner`, which must
// outlive the buttons that use it.
QStyle* focusFrameStyle(QObject* owner);

}  // namespace ui
