#include "qtcanframes.h"

namespace QtCanFrames {

namespace {
constexpr int kClassicMaxLength = 8;
} // namespace

CanFrame canFrameOf(const QCanBusFrame &frame) {
    CanFrame out;
    out.canId = frame.frameId();
    out.extended = frame.hasExtendedFrameFormat();
    out.data = frame.payload();
    out.dlc = quint8(qMin(out.data.size(), 15));
    const QCanBusFrame::TimeStamp stamp = frame.timeStamp();
    out.timestampUs = quint64(stamp.seconds()) * 1000000u + quint64(stamp.microSeconds());
    const bool classic = !frame.hasFlexibleDataRateFormat() && out.data.size() <= kClassicMaxLength;
    switch (frame.frameType()) {
    case QCanBusFrame::DataFrame:
        // A frame no classic CAN node can take (FD, invalid) is an error on this bus.
        out.kind = classic && frame.isValid() ? CanFrame::Kind::Data : CanFrame::Kind::Error;
        break;
    case QCanBusFrame::RemoteRequestFrame:
        out.kind = CanFrame::Kind::Remote;
        break;
    case QCanBusFrame::ErrorFrame:
        out.kind = CanFrame::Kind::Error;
        out.canId = uint(frame.error()); // the module keeps the error classes apart from the id
        break;
    default: // the plugin's own records
        out.kind = CanFrame::Kind::Status;
        break;
    }
    return out;
}

QCanBusFrame qtFrameOf(uint canId, bool extended, const QByteArray &data) {
    QCanBusFrame frame(canId, data.left(kClassicMaxLength));
    frame.setExtendedFrameFormat(extended);
    return frame;
}

} // namespace QtCanFrames
