/*
 * Builds the ordered list of places to try for the adapter library. Copies near the program come
 * before installed ones and the bare name comes last, so the order alone expresses the preference
 * when a caller tries the entries from the front.
 */
#include "librarysearch.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr int kPeakCanLevels = 5;

#ifdef Q_OS_WIN
const char *const kFileName = "PCANBasic.dll";
const char *const kBareName = "PCANBasic";
const char *const kSystemLocations[] = {
    "C:/Windows/System32/PCANBasic.dll",
    "C:/Windows/SysWOW64/PCANBasic.dll",
    "C:/Program Files/PEAK-System/PCAN-Basic API/x64/PCANBasic.dll",
    "C:/Program Files (x86)/PEAK-System/PCAN-Basic API/Win32/PCANBasic.dll",
};
#else
const char *const kFileName = "libpcanbasic.so";
const char *const kBareName = "pcanbasic";
const char *const kSystemLocations[] = {
    "/usr/lib/libpcanbasic.so",
    "/usr/local/lib/libpcanbasic.so",
};
#endif

} // namespace

QString adapterLibraryBareName() {
    return QString::fromLatin1(kBareName);
}

QStringList adapterLibraryCandidates(const QString &appDir) {
    const QString fileName = QString::fromLatin1(kFileName);
    QStringList list{appDir + QLatin1Char('/') + fileName};

    // Pure text: the directories need not exist.
    QString dir = QDir::cleanPath(appDir);
    // For /a/b this adds the folders under /a/b, /a and /; the root is its own parent, so the walk
    // ends there after three of the five levels.
    for (int level = 0; level < kPeakCanLevels; ++level) {
        list << QDir(dir).filePath(QStringLiteral("PeakCAN/") + fileName);
        const QString parent = QFileInfo(dir).path();
        if (parent == dir)
            break;
        dir = parent;
    }
    for (const char *location : kSystemLocations)
        list << QString::fromLatin1(location);
    list << adapterLibraryBareName();
    return list;
}
