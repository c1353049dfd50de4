// A frmDemo shown on the offscreen platform, its controls found by name, and
// its message boxes recorded instead of shown.
#pragma once

#include <demo/frmDemo.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <vector>

struct DemoWindow {
    frmDemo window;
    std::vector<ui::Message> messages;
    QPlainTextEdit* Text1 = window.findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    QWidget* Picture1 = window.findChild<QWidget*>(QStringLiteral("Picture1"));
    QPushButton* Command1 = window.findChild<QPushButton*>(QStringLiteral("Command1"));
    QPushButton* Command2 = window.findChild<QPushButton*>(QStringLiteral("Command2"));
    QPushButton* Command3 = window.findChild<QPushButton*>(QStringLiteral("Command3"));

    DemoWindow() {
        window.setMessageSink([this](const ui::Message& m) { messages.push_back(m); });
    }

    // False when a control is missing or the window can't be shown.
    bool show() {
        if (!Text1 || !Picture1 || !Command1 || !Command2 || !Command3) return false;
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    // Shown and active, so that keys go where the focus is.
    bool showActive() {
        if (!show()) return false;
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    QString convert(QPushButton* button, const QString& text) {
        Text1->setPlainText(text);
        QTest::mouseClick(button, Qt::LeftButton);
        return Text1->toPlainText();
    }

    // A key pressed where the focus is, as the keyboard would.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
};
