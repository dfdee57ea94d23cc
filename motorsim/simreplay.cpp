/*
 * Validates a log in one full pass, then opens it again and reads one frame ahead while a
 * single-shot timer paces the sending. start() loads the first frame and arms the timer without
 * sending; playDue() then passes due frames to the callback, re-arms the timer, and emits finished
 * once no frame is left.
 */
#include "simreplay.h"

#include <algorithm>
#include <cmath>

namespace motorsim {

SimReplay::SimReplay(const QString &path, double rate, Send send, QObject *parent)
    : QObject(parent)
    , path(path)
    , rate(rate)
    , send(std::move(send)) {
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &SimReplay::playDue);
}

bool SimReplay::start(QString &error) {
    if (!check(error))
        return false;
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    haveNext = readNext();
    firstUs = next.timeUs;
    timer.start(0);
    return true;
}

bool SimReplay::check(QString &error) {
    QFile whole(path);
    if (!whole.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, whole.errorString());
        return false;
    }
    // Uses its own parser, so the member parser meets the file fresh. Lines that give neither a
    // frame nor an error pass here, and readNext() skips them.
    TraceParser checker(TraceFormat::CandumpLog);
    TraceFrame frame;
    QString why;
    for (qint64 line = 1; !whole.atEnd(); ++line) {
        if (checker.parse(whole.readLine(), frame, why) == TraceParser::Result::Error) {
            error = QStringLiteral("%1 line %2 is not a candump -L frame: %3")
                        .arg(path)
                        .arg(line)
                        .arg(why);
            return false;
        }
    }
    return true;
}

bool SimReplay::readNext() {
    QString why;
    while (!file.atEnd()) {
        if (parser.parse(file.readLine(), next, why) == TraceParser::Result::Frame)
            return true;
    }
    return false;
}

void SimReplay::playDue() {
    if (played == 0)
        clock.start(); // the spacing counts from the first frame sent
    const qint64 nowUs = clock.nsecsElapsed() / 1000;
    auto dueUs = [this] {
        // At 400 frames/s the fourth frame has played == 3 and is due at 7500 us.
        return rate > 0 ? qint64(std::llround(double(played) * 1e6 / rate)) : next.timeUs - firstUs;
    };
    while (haveNext && dueUs() <= nowUs) {
        send(SimFrame{next.canId, next.data, next.extended, next.remote});
        ++played;
        haveNext = readNext();
    }
    if (!haveNext) {
        emit finished(played);
        return;
    }
    // Rounds down to whole milliseconds, so the timer can fire early; the loop then sends nothing
    // and the wait is armed again.
    timer.start(int(std::max<qint64>(0, (dueUs() - nowUs) / 1000)));
}

} // namespace motorsim
