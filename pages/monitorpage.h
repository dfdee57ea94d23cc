// The parameter page behind the first navigation entry. Its frame-log card
// shows every received frame and most transmitted ones, and sends frames
// typed in hexadecimal.
//
// Log lines keep the time they arrived at but reach the view in batches, one
// paragraph each: every kFlushIntervalMs, or at once when kFlushAtLines are
// waiting. The view is capped by cutting kTrimLines lines from the top
// whenever it passes kMaxBlocks paragraphs.
#pragma once

#include "framelogview.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTime>
#include <QTimer>
#include <QWidget>

#include <memory>

QT_BEGIN_NAMESPACE
namespace Ui {
class MonitorPage;
}
QT_END_NAMESPACE

class MonitorPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFlushIntervalMs = 100;
    static constexpr int kFlushAtLines = 50;
    static constexpr int kMaxBlocks = 500;
    static constexpr int kTrimLines = 100;
    static constexpr uint kManualSendId = 0x601;

    explicit MonitorPage(QWidget *parent = nullptr);
    ~MonitorPage() override;

    void appendLog(const QString &direction, uint canId, const QByteArray &data);
    // The same with the time the caller read once for a whole batch of frames.
    void appendLog(const QString &direction, uint canId, const QByteArray &data, QTime time);
    // The counter label follows at the flush pace, not with every frame.
    void setRxCount(int count);

    // Bytes of a typed frame: pieces between single spaces, each read as a
    // hexadecimal int; unreadable, empty or out-of-range pieces give 0x00.
    static QByteArray parseManualBytes(const QString &text);

signals:
    void sendFrame(uint canId, QByteArray data);

public slots:
    void onManualSend();
    void onClearLog();
    void flushLogBuffer();

private:
    void trimLog();
    void showRxCount();

    std::unique_ptr<Ui::MonitorPage> ui;
    QList<FrameLogLine> logBuffer;
    QTimer logFlushTimer;
    int rxCount = 0;
    bool rxCountShown = true;
};
