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
    const bool classic = !frame.hasFlexibleDataRateFormat() && out.data.size() <= kClassicMaxLength;
    switch (frame.frameType()) {
    case QCanBusFrame::DataFrame:
        out.kind = classic && frame.isValid() ? CanFrame::Kind::Data : CanFrame::Kind::Other;
        break;
    case QCanBusFrame::RemoteRequestFrame:
        out.kind = CanFrame::Kind::Remote;
        break;
    default:
        out.kind = CanFrame::Kind::Other;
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
