// frmDemo: Demo's only window. A text box and three buttons over basBIG2GB:
// "GB2BIG" and "BIG2GB" convert the box's whole text, "INS" tells whether it
// is Big5 or GB. The tables are loaded when the window is made.
// Tab and Shift+Tab go round the box and the buttons; Enter or Space presses
// the focused button. Each conversion is one step that Ctrl+Z undoes and
// Ctrl+Y or Ctrl+Shift+Z redoes, wherever the focus is.
#pragma once

#include <ui/message.h>

#include <QWidget>

class QPushButton;
class TextBox;

class frmDemo : public QWidget {
    Q_OBJECT

public:
    // Builds the window at its design size and loads the code tables
    // (InitDATA); it opens all the same when they fail to load.
    explicit frmDemo(QWidget* parent = nullptr);

    // Where the window's message boxes go; modal boxes unless replaced.
    void setMessageSink(ui::MessageSink sink) { showMessage_ = std::move(sink); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void load();
    void layoutText();
    void convertToBIG5();
    void convertToGB();
    void reportEncoding();

private:
    TextBox* Text1 = nullptr;
    QWidget* Picture1 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command3 = nullptr;
    ui::MessageSink showMessage_;
};
