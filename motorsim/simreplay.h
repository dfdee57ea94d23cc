// --replay: plays the frames of a candump -L log onto the bus, with the
// spacing they were recorded with or at a fixed rate, each frame once, in the
// file's order. The file is checked whole before the first frame goes out and
// then read as it plays, so a log of any length costs little memory.
#pragma once

#include "simframe.h"
#include "traceparser.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace motorsim {

class SimReplay : public QObject {
    Q_OBJECT

public:
    using Send = std::function<void(const SimFrame &)>;

    // `rate` frames per second, or 0 for the recorded spacing.
    SimReplay(const QString &path, double rate, Send send, QObject *parent = nullptr);

    // False with a reason naming the file and line when it cannot be played.
    bool start(QString &error);

signals:
    void finished(qint64 frames);

private:
    bool check(QString &error);
    bool readNext();
    void playDue();

    QString path;
    double rate;
    Send send;
    QFile file;
    TraceParser parser{TraceFormat::CandumpLog};
    TraceFrame next;
    bool haveNext = false;
    qint64 firstUs = 0;
    qint64 played = 0;
    QElapsedTimer clock;
    QTimer timer;
};

} // namespace motorsim
