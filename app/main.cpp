/*
 * Starts the application: names, logging and translations are set before the window is built, so
 * its constructor already finds them in place.
 */
#include "logcategories.h"
#include "mainwindow.h"
#include "qttranslations.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Axelon Pro"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QApplication::setOrganizationName(QStringLiteral("Axelon")); // where QSettings live
    if (QApplication::arguments().contains(QStringLiteral("--verbose")))
        enableDebugLines(); // QT_LOGGING_RULES still has the last word
    installQtTranslations(&app);

    // Declared after app, so it is destroyed first, while the application object still exists.
    MainWindow window;
    window.resize(960, 680);
    window.setMinimumSize(800, 500);
    window.show();
    return app.exec();
}
