/*
 * Builds the application-modal OK boxes and the default sink, which blocks in exec() until its box
 * is closed.
 */
#include "message.h"

namespace ui {

std::unique_ptr<QMessageBox> createMessageBox(const Message& message, QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(message.icon, message.title, message.text, QMessageBox::Ok, parent);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

MessageSink modalMessageBoxes(QWidget* parent) {
    // The lambda keeps the bare pointer, so `parent` must outlive the sink.
    return [parent](const Message& message) { createMessageBox(message, parent)->exec(); };
}

}  // namespace ui
