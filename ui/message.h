// The windows' message boxes, behind a seam: a window hands each message to
// its MessageSink, which by default shows it in a modal box and returns when
// the box is closed. Tests put in a sink that records the message instead.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>

class QFont;

namespace ui {

// One message box: always modal with an OK button only.
struct Message {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;  // NoIcon or Critical
};

using MessageSink = std::function<void(const Message&)>;

// The width in pixels a window needs for a window manager to show `title`
// in full in its title bar: the title in the bold form of `font` (title bars
// mostly use bold) plus room for the frame's icon, its three buttons and the
// borders, all scaled to the font's height. An empty title needs that room
// alone.
int titleBarWidth(const QString& title, const QFont& font);

// A message box for `message`, application modal, with an OK button only,
// over `parent` (which may be null), at least titleBarWidth() of its title
// in the application's font wide (up to half the screen). Not yet shown;
// the caller owns it.
std::unique_ptr<QMessageBox> createMessageBox(const Message& message, QWidget* parent);

// The sink the windows use by default: each message in a box made by
// createMessageBox, run with exec() until the user closes it.
MessageSink modalMessageBoxes(QWidget* parent);

}  // namespace ui
