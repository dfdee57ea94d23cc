/*
 * Chooses by the last extension, ignoring case, so "a.log.TRC" is Trc; for an unknown extension
 * `format` stays unset and the caller must not use it.
 */
#include "traceformat.h"

#include <QFileInfo>

bool traceFormatForPath(const QString &path, TraceFormat &format) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("log"))
        format = TraceFormat::CandumpLog;
    else if (suffix == QLatin1String("trc"))
        format = TraceFormat::Trc;
    else if (suffix == QLatin1String("csv"))
        format = TraceFormat::Csv;
    else
        return false;
    return true;
}

QString traceFileFilter() {
    return QStringLiteral("candump 日志 (*.log);;PCAN 跟踪 (*.trc);;CSV (*.csv)");
}
