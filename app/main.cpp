#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Axelon Pro"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QApplication::setOrganizationName(QStringLiteral("Axelon")); // where QSettings live

    MainWindow window;
    window.resize(960, 680);
    window.setMinimumSize(800, 500);
    window.show();
    return app.exec();
}
