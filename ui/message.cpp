#include "message.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QScreen>
#include <QSpacerItem>
#include <algorithm>

namespace ui {

namespace {
// A title bar button is about as wide as the bar is high, the text's height
// and a margin; the frame shows an icon and up to three buttons, and pads
// the title on both sides.
constexpr int kTitleBarButtons = 4;
constexpr int kButtonMargin = 8;
constexpr int kTitlePaddingLines = 2;
}  // namespace

int titleBarWidth(const QString& title, const QFont& font) {
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int line = metrics.height();
    return metrics.horizontalAdvance(title) + kTitleBarButtons * (line + kButtonMargin) + kTitlePaddingLines * line;
}

std::unique_ptr<QMessageBox> createMessageBox(const Message& message, QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(message.icon, message.title, message.text, QMessageBox::Ok, parent);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    box->setWindowModality(Qt::ApplicationModal);
    // QMessageBox fixes its own size from its layout's minimum each time it
    // is shown or laid out, leaving room for little more than the title's
    // text; a row of fixed width under the rest sets that minimum.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        int width = titleBarWidth(message.title, QApplication::font());
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            width = std::min(width, screen->availableGeometry().width() / 2);
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    return box;
}

MessageSink modalMessageBoxes(QWidget* parent) {
    // The lambda keeps the bare pointer, so `parent` must outlive the sink.
    return [parent](const Message& message) { createMessageBox(message, parent)->exec(); };
}

}  // namespace ui
