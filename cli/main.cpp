#include "cliapp.h"

#include <QCoreApplication>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // The window's names: the same settings (the bootloader's guard word) apply.
    QCoreApplication::setApplicationName(QStringLiteral("Axelon Pro"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QCoreApplication::setOrganizationName(QStringLiteral("Axelon"));

    CliApp cli;
    const int early = cli.start(app.arguments().mid(1));
    return early >= 0 ? early : app.exec();
}
