/*
 * Writes a single frame, echoes it in candump form if the write succeeded, and finishes at once
 * without waiting for a reply.
 */
#include "sendtask.h"

#include "canlink.h"
#include "clioutput.h"
#include "exitcode.h"

#include <QJsonObject>

// A refused write has been printed by the bus ("发送失败: …").
void SendTask::run(CanLink *link) {
    const CliParse::Frame &f = args.frame;
    const bool written = link->sendFrame(f.canId, f.extended, f.data);
    const int code = written ? ExitDone : ExitAdapter;
    // Padding keeps the frame type readable: 0x12 gives 012 as a standard identifier and 00000012
    // as an extended one.
    const QString id =
        QStringLiteral("%1").arg(f.canId, f.extended ? 8 : 3, 16, QLatin1Char('0')).toUpper();
    if (written)
        out.text(QStringLiteral("%1#%2").arg(id, QString::fromLatin1(f.data.toHex().toUpper())));
    done(code, {{QStringLiteral("canId"), id},
                {QStringLiteral("extended"), f.extended},
                {QStringLiteral("data"), QString::fromLatin1(f.data.toHex().toUpper())}});
}
