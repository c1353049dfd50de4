/*
 * Shows one frmDemo and hands control to Qt's event loop.
 */
#include <QApplication>

#include "frmDemo.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    frmDemo window;
    window.show();
    return app.exec();
}
