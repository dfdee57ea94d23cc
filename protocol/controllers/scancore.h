// The device-identifier scan: one broadcast request, then every scan reply
// heard until the window closes. A new scan while one collects forgets what
// it gathered and opens a fresh window. The identifier a reply comes from is
// not examined; a motor that answers twice counts once.
#pragma once

#include "coreaction.h"

#include <QByteArray>
#include <QList>

#include <bitset>
#include <cstdint>

struct ScanFinished {
    QList<uint8_t> ids; // ascending, each once; empty when nobody answered
};

class ScanCore {
public:
    using Action = CoreAction<ScanFinished>;
    using Actions = CoreActions<ScanFinished>;

    static constexpr int kWindowMs = 300;

    // timeoutMs > 0: how long replies are collected.
    Actions start(int timeoutMs);
    // Standard data frames only, as a CanLink's frameReceived carries them.
    Actions frame(uint canId, const QByteArray &data);
    Actions expired(OnlyTimer timer);

    bool isScanning() const { return scanning; }
    // What the running or the last scan found, ascending.
    QList<uint8_t> found() const;

private:
    bool scanning = false;
    std::bitset<256> seen;
};
