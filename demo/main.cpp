/*
 * Installs the translations before building the window, then runs the event loop.
 */
#include <QApplication>

#include "frmDemo.h"
#include "ui/translations.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ui::installQtTranslations(app);
    frmDemo window;
    window.show();
    return app.exec();
}
