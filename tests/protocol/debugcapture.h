// Collects the debug lines written while it lives, with the time since its
// creation. Test runs switch debug output off (QT_LOGGING_RULES) and the
// program's categories start off; a capture turns the default category and
// the program's own back on for its lifetime. Other messages go on
// to the previous handler (QtTest's).
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>
#include <QStringList>

class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture &) = delete;
    DebugCapture &operator=(const DebugCapture &) = delete;

    QStringList lines;
    QList<double> times; // ms since construction, to the microsecond, one per line

    // Times of the lines equal to `line`.
    QList<double> timesOf(const QString &line) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &msg);
    static void filter(QLoggingCategory *category);

    QElapsedTimer clock;
    QtMessageHandler previousHandler = nullptr;
    QLoggingCategory::CategoryFilter previousFilter = nullptr;
};
