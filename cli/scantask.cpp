/*
 * Starts a scan with the requested timeout and reports the identifiers it found, as formatted text
 * and as plain JSON numbers.
 */
#include "scantask.h"

#include "canlink.h"
#include "clioutput.h"
#include "exitcode.h"
#include "scancontroller.h"

#include <QJsonArray>

void ScanTask::run(CanLink *link) {
    auto *scan = new ScanController(link, this);
    connect(scan, &ScanController::finished, this, &ScanTask::onFinished);
    scan->start(args.timeoutMs);
}

void ScanTask::onFinished(const QList<uint8_t> &ids) {
    QStringList shown;
    QJsonArray found;
    for (uint8_t id : ids) {
        shown.append(CliParse::idText(id));
        found.append(int(id));
    }
    if (ids.isEmpty())
        out.error(QStringLiteral("未检测到总线上的设备！"));
    else
        out.text(shown.join(QLatin1Char(' ')));
    // With no motor found the result still carries ids, as an empty array.
    done(ids.isEmpty() ? ExitNoReply : ExitDone, {{QStringLiteral("ids"), found}});
}
