/*
 * Diverts debug messages into lists by installing its own Qt message handler and category filter,
 * and puts the earlier ones back when destroyed. Both hooks are static functions, so they reach
 * the live capture and the earlier hooks through file-level pointers. Those hold one set, so
 * captures must not overlap.
 */
#include "debugcapture.h"

#include <cstring>

namespace {
DebugCapture *active = nullptr;
QLoggingCategory::CategoryFilter chainedFilter = nullptr;
QtMessageHandler chainedHandler = nullptr;
} // namespace

DebugCapture::DebugCapture() {
    Q_ASSERT(!active);
    active = this;
    clock.start();
    previousHandler = qInstallMessageHandler(&DebugCapture::handler);
    chainedHandler = previousHandler;
    previousFilter = QLoggingCategory::installFilter(&DebugCapture::filter);
    chainedFilter = previousFilter;
}

DebugCapture::~DebugCapture() {
    // Qt runs the restored filter over the registered categories again, which ends the forced
    // debug output.
    QLoggingCategory::installFilter(previousFilter);
    qInstallMessageHandler(previousHandler);
    active = nullptr;
}

QList<double> DebugCapture::timesOf(const QString &line) const {
    QList<double> result;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i) == line)
            result.append(times.at(i));
    }
    return result;
}

void DebugCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &msg) {
    if (type == QtDebugMsg && active) {
        active->lines.append(msg);
        // Nanoseconds become milliseconds with a fraction. Each line gets one time, which keeps
        // both lists in step for timesOf.
        active->times.append(active->clock.nsecsElapsed() / 1e6);
        return;
    }
    if (chainedHandler)
        chainedHandler(type, context, msg);
}

void DebugCapture::filter(QLoggingCategory *category) {
    // The earlier filter runs first, so the switch-on below has the last word.
    if (chainedFilter)
        chainedFilter(category);
    if (std::strcmp(category->categoryName(), "default") == 0 ||
        std::strncmp(category->categoryName(), "axelon.", 7) == 0)
        category->setEnabled(QtDebugMsg, true);
}
