#include "testbus.h"

#include "standincontrol.h"

#include <QElapsedTimer>
#include <QLibrary>
#include <QTest>

#include <cstring>

TestBus::TestBus() {
    // qgetenv() returns an empty array both for an unset and for an empty variable, so the
    // difference is kept apart for the destructor.
    hadPrevious = qEnvironmentVariableIsSet("AXELON_VBUS_DIR");
    previous = qgetenv("AXELON_VBUS_DIR");
    qputenv("AXELON_VBUS_DIR", dir.path().toLocal8Bit());
}

TestBus::~TestBus() {
    if (hadPrevious)
        qputenv("AXELON_VBUS_DIR", previous);
    else
        qunsetenv("AXELON_VBUS_DIR");
}

std::unique_ptr<vbus::Node> TestBus::node(const char *bus, uint32_t bitsPerSecond) {
    auto n = std::make_unique<vbus::Node>();
    std::string error;
    if (!n->open(bus, bitsPerSecond, &error))
        qWarning("test node could not join %s: %s", bus, error.c_str());
    return n;
}

vbus::Frame TestBus::frame(uint32_t id, const QByteArray &data, uint8_t type) {
    vbus::Frame f;
    f.id = id;
    f.type = type;
    // Longer data is cut to the eight bytes a frame holds: ten bytes give len 8 and the last two
    // are dropped.
    f.len = uint8_t(qMin<qsizetype>(data.size(), 8));
    std::memcpy(f.data, data.constData(), f.len);
    return f;
}

QByteArray TestBus::payload(const vbus::Frame &f) {
    return QByteArray(reinterpret_cast<const char *>(f.data), f.len);
}

bool TestBus::receive(vbus::Node &node, vbus::Frame &out, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (node.read(out) == vbus::Node::ReadResult::Frame)
            return true;
        // Each round waits only for what is left, so 1200 ms into a 5000 ms timeout the next wait
        // is at most 3800 ms.
        const int left = timeoutMs - int(clock.elapsed());
        // One last read catches a frame that arrived just as the time ran out.
        if (left <= 0 || !node.waitReadable(left))
            return node.read(out) == vbus::Node::ReadResult::Frame;
    }
}

// The cast is unchecked, so Fn must match the exported function's real signature. The result is
// null when the library or the name cannot be resolved.
template <typename Fn> static Fn standInControl(const char *name) {
    return reinterpret_cast<Fn>(QLibrary::resolve(TestBus::standInPath(), name));
}

TPCANStatus TestBus::setWriteStatus(TPCANHandle channel, TPCANStatus status) {
    auto fn = standInControl<TPCANStatus (*)(TPCANHandle, TPCANStatus)>("vbus_set_write_status");
    return fn ? fn(channel, status) : PCAN_ERROR_UNKNOWN;
}

TPCANStatus TestBus::setUninitializeStatus(TPCANHandle channel, TPCANStatus status) {
    auto fn =
        standInControl<TPCANStatus (*)(TPCANHandle, TPCANStatus)>("vbus_set_uninitialize_status");
    return fn ? fn(channel, status) : PCAN_ERROR_UNKNOWN;
}

TPCANStatus TestBus::setDropRate(TPCANHandle channel, double rate) {
    auto fn = standInControl<TPCANStatus (*)(TPCANHandle, double)>("vbus_set_drop_rate");
    return fn ? fn(channel, rate) : PCAN_ERROR_UNKNOWN;
}

TPCANStatus TestBus::setBusState(TPCANHandle channel, TPCANStatus state) {
    auto fn = standInControl<VbusSetBusStateFn>("vbus_set_bus_state");
    return fn ? fn(channel, state) : PCAN_ERROR_UNKNOWN;
}

TPCANStatus TestBus::holdBusState(TPCANHandle channel, bool hold) {
    auto fn = standInControl<VbusHoldBusStateFn>("vbus_hold_bus_state");
    return fn ? fn(channel, hold ? 1 : 0) : PCAN_ERROR_UNKNOWN;
}

TPCANStatus TestBus::injectErrorFrame(TPCANHandle channel, uint32_t errorType, uint8_t rxErrors,
                                      uint8_t txErrors) {
    auto fn = standInControl<VbusInjectErrorFrameFn>("vbus_inject_error_frame");
    return fn ? fn(channel, errorType, rxErrors, txErrors) : PCAN_ERROR_UNKNOWN;
}

TPCANStatus TestBus::setValue(TPCANHandle channel, TPCANParameter parameter, uint32_t value) {
    auto fn = standInControl<PcanSetValueFn>("CAN_SetValue");
    return fn ? fn(channel, parameter, &value, sizeof value) : PCAN_ERROR_UNKNOWN;
}

int TestBus::waitingFrames(TPCANHandle channel) {
    auto fn = standInControl<TPCANStatus (*)(TPCANHandle, uint32_t *, uint64_t *)>(
        "vbus_get_receive_queue");
    uint32_t waiting = 0;
    // A missing function and a refused call both end as -1, which keeps them apart from an empty
    // queue, 0.
    return fn && fn(channel, &waiting, nullptr) == PCAN_ERROR_OK ? int(waiting) : -1;
}

QByteArray hexBytes(const char *text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
