// The windows' message boxes, behind a seam: a window hands each message to
// its MessageSink, which by default shows it in a modal box and returns when
// the box is closed. Tests put in a sink that records the message instead.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>

namespace ui {

// One message box: always modal with an OK button only.
struct Message {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;  // NoIcon or Critical
};

using MessageSink = std::function<void(const Message&)>;

// A message box for `message`, application modal, with an OK button only,
// over `parent` (which may be null). Not yet shown; the caller owns it.
std::unique_ptr<QMessageBox> createMessageBox(const Message& message, QWidget* parent);

// The sink the windows use by default: each message in a box made by
// createMessageBox, run with exec() until the user closes it.
MessageSink modalMessageBoxes(QWidget* parent);

}  // namespace ui
