// The kind of text box Demo's Text1 is: a plain-text editor that leaves Tab
// and Shift+Tab to the window's focus chain (Ctrl+Tab types a tab), and
// replaces its whole text as one step that Ctrl+Z undoes and Ctrl+Y or
// Ctrl+Shift+Z redoes, with the view left where it was.
#pragma once

#include <QPlainTextEdit>

class TextBox : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TextBox(QWidget* parent = nullptr);

    // Makes `text` the box's whole text as one undoable step. The cursor
    // stays on its line and column and the view on its scroll position, as
    // far as the new text reaches. A text equal to the present one changes
    // nothing and adds no step.
    void replaceText(const QString& text);

    // Undo and redo as the keys and the context menu do them: a step that
    // replaced the whole text leaves the view as replaceText does; any other
    // step moves the cursor to the change as usual.
    void undoStep();
    void redoStep();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Where the cursor is and what the view shows.
    struct View {
        int line;
        int column;
        int horizontal;
        int vertical;
    };
    View view() const;
    void restore(const View& view);
    void step(bool redo);
};
