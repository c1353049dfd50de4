#include "focus_frame.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>

namespace ui {

namespace {

// Inset of the frame from the button's edge, in pixels.
constexpr int kInset = 4;

class FocusFrameStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element != CE_PushButton || !(option->state & State_HasFocus) ||
            !(option->state & State_KeyboardFocusChange))
            return;
        painter->save();
        painter->setPen(QPen(option->palette.buttonText().color(), 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option->rect.adjusted(kInset, kInset, -kInset - 1, -kInset - 1));
        painter->restore();
    }
};

}  // namespace

QStyle* focusFrameStyle(QObject* owner) {
    auto* style = new FocusFrameStyle;
    style->setParent(owner);
    return style;
}

}  // namespace ui
