/*
 * Gathers scan replies as bits in a 256-entry set, one per value of the identifier byte, while
 * `scanning` is set; expiry clears that flag and reports the set.
 */
#include "scancore.h"
#include "shellframes.h"

ScanCore::Actions ScanCore::start(int timeoutMs) {
    // Collecting before the request goes out: a link may answer inside the write.
    scanning = true;
    seen.reset();
    return {Action::send(ShellFrames::kScanId, ShellFrames::scanRequest()),
            Action::startTimer(OnlyTimer::Reply, timeoutMs)};
}

ScanCore::Actions ScanCore::frame(uint, const QByteArray &data) {
    uint8_t id = 0;
    if (scanning && ShellFrames::scanReplyDeviceId(data, id))
        seen.set(id);
    return {};
}

ScanCore::Actions ScanCore::expired(OnlyTimer) {
    if (!scanning)
        return {};
    scanning = false;
    return {Action::report({found()})};
}

QList<uint8_t> ScanCore::found() const {
    QList<uint8_t> ids;
    // The counter is wider than uint8_t, which would wrap at 255 and never end the loop.
    for (size_t id = 0; id < seen.size(); ++id)
        if (seen.test(id))
            ids.append(uint8_t(id));
    return ids;
}
