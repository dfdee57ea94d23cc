/*
 * Keeps one folder in the settings from dialog to dialog: remember() stores it after a choice,
 * startFolder() checks it before use, and suggestedPath() joins it with a time-stamped name.
 */
#include "filelocations.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString kLastFolderKey = QStringLiteral("files/lastFolder");

QSettings settings() {
    return QSettings(QStringLiteral("Axelon"), QStringLiteral("Axelon Pro"));
}

} // namespace

QString FileLocations::suggestedName(uint8_t node, const QString &suffix, const QDateTime &at) {
    // Node 10 gives "0x0a": two lower-case digits, zero-padded.
    return QStringLiteral("axelon-0x%1-%2.%3")
        .arg(node, 2, 16, QLatin1Char('0'))
        .arg(at.toString(QStringLiteral("yyyyMMdd-HHmmss")), suffix);
}

QString FileLocations::startFolder() {
    const QString last = settings().value(kLastFolderKey).toString();
    // A folder deleted since it was stored fails isDir(), and the documents folder takes its
    // place.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString FileLocations::suggestedPath(uint8_t node, const QString &suffix) {
    return QDir(startFolder()).filePath(suggestedName(node, suffix));
}

void FileLocations::remember(const QString &chosenPath) {
    if (chosenPath.isEmpty())
        return;
    settings().setValue(kLastFolderKey, QFileInfo(chosenPath).absolutePath());
}
