/*
 * Sets up Qt, shows the window and returns the event loop's exit code.
 */
#include <QApplication>

#include "frmTabforge.h"
#include "ui/translations.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ui::installQtTranslations(app);
    frmTabforge window;
    window.show();
    return app.exec();
}
