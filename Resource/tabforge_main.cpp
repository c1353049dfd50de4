/*
 * Shows the window and runs Qt's event loop until exit.
 */
#include <QApplication>

#include "frmTabforge.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    frmTabforge window;
    window.show();
    return app.exec();
}
