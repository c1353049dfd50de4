#include "frmDemo.h"

#include <convert/basBIG2GB.h>
#include <ui/focus_frame.h>
#include <ui/twips.h>

#include <QEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <algorithm>

#include "text_box.h"
#include "usage_note.h"

namespace {

// In twips: the height of the button panel and the margin around the box.
constexpr int kPanelHeight = 690;
constexpr int kMargin = 30;

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, const QRect& geometry,
                        QStyle* style) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setStyle(style);
    button->setAutoDefault(true);  // Enter presses the button that has the focus
    return button;
}

}  // namespace

frmDemo::frmDemo(QWidget* parent) : QWidget(parent), showMessage_(ui::modalMessageBoxes(this)) {
    const ui::Twips twips(this);
    setWindowTitle(QStringLiteral("Duvaline"));

    Text1 = new TextBox(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setGeometry(twips.rect(60, 60, 6195, 3405));  // until the first resize
    Text1->setPlainText(usageNote());

    // A borderless panel docked to the bottom edge, holding the buttons.
    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    QStyle* buttonStyle = ui::focusFrameStyle(this);
    Command1 = makeButton(Picture1, "Command1", QStringLiteral("GB2BIG"), twips.rect(300, 120, 1215, 495), buttonStyle);
    Command2 =
        makeButton(Picture1, "Command2", QStringLiteral("BIG2GB"), twips.rect(1700, 120, 1215, 495), buttonStyle);
    Command3 = makeButton(Picture1, "Command3", QStringLiteral("INS"), twips.rect(3100, 120, 1215, 495), buttonStyle);

    connect(Command1, &QPushButton::clicked, this, &frmDemo::convertToBIG5);
    connect(Command2, &QPushButton::clicked, this, &frmDemo::convertToGB);
    connect(Command3, &QPushButton::clicked, this, &frmDemo::reportEncoding);
    setTabOrder(Text1, Command1);
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Command3);

    // Undo and redo while a button has the focus; the box takes these keys
    // itself while it has it.
    const auto shortcut = [this](const QKeySequence& keys, void (TextBox::*step)()) {
        connect(new QShortcut(keys, this), &QShortcut::activated, Text1, step);
    };
    shortcut(QKeySequence::Undo, &TextBox::undoStep);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), &TextBox::redoStep);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &TextBox::redoStep);

    // The client area; the resize event comes when the window is shown.
    resize(twips.size(6345, 4320));
    Picture1->setGeometry(0, height() - twips.y(kPanelHeight), width(), twips.y(kPanelHeight));
    load();
}

void frmDemo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutText();
}

// Restoring a window that was resized while minimised brings no resize event
// of its own, so the box is laid out again here.
void frmDemo::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) layoutText();
}

void frmDemo::load() { basBIG2GB::InitDATA(); }

// The panel stays docked to the bottom edge; the box fills the rest but a
// margin, and only while the window isn't minimised. Sizes stop at zero when
// the client area is smaller than the margins and the panel.
void frmDemo::layoutText() {
    const ui::Twips twips(this);
    const int panel = twips.y(kPanelHeight);
    Picture1->setGeometry(0, height() - panel, width(), panel);
    if (isMinimized()) return;
    const int width = std::max(0, this->width() - twips.x(2 * kMargin));
    const int height = std::max(0, this->height() - twips.y(2 * kMargin) - Picture1->height());
    Text1->setGeometry(twips.x(kMargin), twips.y(kMargin), width, height);
}

void frmDemo::convertToBIG5() {
    const std::u16string strGB = Text1->toPlainText().toStdU16String();
    Text1->replaceText(QString::fromStdU16String(basBIG2GB::GB2BIG(strGB)));
}

void frmDemo::convertToGB() {
    const std::u16string strBIG = Text1->toPlainText().toStdU16String();
    Text1->replaceText(QString::fromStdU16String(basBIG2GB::BIG2GB(strBIG)));
}

void frmDemo::reportEncoding() {
    const bool big5 = basBIG2GB::CheckBIG(Text1->toPlainText().toStdU16String());
    showMessage_({QStringLiteral("内码"), big5 ? QStringLiteral("BIG5") : QStringLiteral("GB"), QMessageBox::NoIcon});
}
