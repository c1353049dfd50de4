/*
 * Funnels undo and redo from the keys, the context menu and outside callers into step, which puts
 * cursor and scroll bars back after a change of the whole text. replaceText makes such a change,
 * and both save the position with view before it and apply it with restore afterwards.
 */
#include "text_box.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

namespace {

bool isCtrlTab(const QKeyEvent* key) { return key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier; }

// Redo has Ctrl+Y beside the platform's own keys (Ctrl+Shift+Z on X11).
bool isRedo(const QKeyEvent* key) {
    return key->matches(QKeySequence::Redo) || (key->modifiers() == Qt::ControlModifier && key->key() == Qt::Key_Y) ||
           (key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) && key->key() == Qt::Key_Z);
}

}  // namespace

TextBox::TextBox(QWidget* parent) : QPlainTextEdit(parent) { setTabChangesFocus(true); }

void TextBox::replaceText(const QString& text) {
    if (text == toPlainText()) return;
    const View before = view();
    QTextCursor all(document());
    // The block joins removal and insertion into one undo step; setPlainText would clear the undo
    // history instead.
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    all.insertText(text);
    all.endEditBlock();
    restore(before);
}

void TextBox::undoStep() { step(false); }

void TextBox::redoStep() { step(true); }

// The editor moves the cursor to the change and scrolls to it; after a step
// that replaced the whole text that is its start, so the view is put back.
void TextBox::step(bool redo) {
    const View before = view();
    const int length = document()->characterCount();
    bool whole = false;
    const auto watch = connect(document(), &QTextDocument::contentsChange, this, [&](int position, int removed, int) {
        // characterCount includes the final paragraph separator, so length - 1 is the text itself:
        // for "abc" that is 4 - 1 = 3, and a change at 0 removing 3 counts as whole.
        whole |= position == 0 && removed >= length - 1;
    });
    redo ? QPlainTextEdit::redo() : QPlainTextEdit::undo();
    // The lambda refers to locals of this call, so it must not stay connected after it.
    disconnect(watch);
    if (whole) restore(before);
}

TextBox::View TextBox::view() const {
    const QTextCursor cursor = textCursor();
    return {cursor.blockNumber(), cursor.positionInBlock(), horizontalScrollBar()->value(),
            verticalScrollBar()->value()};
}

void TextBox::restore(const View& view) {
    const QTextBlock block = document()->findBlockByNumber(std::min(view.line, document()->blockCount() - 1));
    QTextCursor cursor(block);
    // A block's length includes its separator, so column 10 on a line "abc" becomes min(10, 3) =
    // 3, the line's end.
    cursor.setPosition(block.position() + std::min(view.column, block.length() - 1));
    setTextCursor(cursor);
    // The scroll bars come last because setTextCursor may scroll to show the cursor.
    horizontalScrollBar()->setValue(view.horizontal);
    verticalScrollBar()->setValue(view.vertical);
}

// Claims Ctrl+Tab and the redo keys before any shortcut of the window does.
bool TextBox::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isCtrlTab(key) || isRedo(key) || key->matches(QKeySequence::Undo)) {
            // Accepting makes Qt send the keys on to keyPressEvent instead of activating a
            // shortcut.
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void TextBox::keyPressEvent(QKeyEvent* event) {
    if (isCtrlTab(event)) {
        if (!isReadOnly()) insertPlainText(QStringLiteral("\t"));
    } else if (event->matches(QKeySequence::Undo)) {
        undoStep();
    } else if (isRedo(event)) {
        redoStep();
    } else {
        QPlainTextEdit::keyPressEvent(event);
        // Skips the accept below, so a key the base class ignored can still reach the parent.
        return;
    }
    event->accept();
}

void TextBox::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-undo") || action->objectName() == QLatin1String("edit-redo")) {
            const bool redo = action->objectName() == QLatin1String("edit-redo");
            // The editor's own connection goes first, or one click would take two steps.
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, redo ? &TextBox::redoStep : &TextBox::undoStep);
        }
    }
    menu->popup(event->globalPos());
}
