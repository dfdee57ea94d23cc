/*
 * Loads Qt's Chinese catalogue and installs it on the application, whose child the translator is.
 */
#include "qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool installQtTranslations(QCoreApplication *app) {
    auto *translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Not installed yet, so nothing else points to it.
        delete translator;
        qWarning("[MainWindow] Qt's Chinese translations (qtbase_zh_CN) not found");
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
