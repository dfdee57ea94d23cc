// A motor's firmware images as the motor sees them: the application, which
// leaves for the bootloader only when the jump command carries the guard
// word, and the bootloader, which erases on prepare, takes the data groups
// strictly in order and restarts into the application on request. Pure:
// requests in, replies out; time passes only through advance().
#pragma once

#include <QByteArray>
#include <QList>

#include <functional>
#include <optional>

namespace motorsim {

// Misbehaviours of the bootloader, for tests.
struct LoaderFaults {
    // At group `resyncAt` (once), answer "expecting `resyncTo`".
    std::optional<quint32> resyncAt;
    quint32 resyncTo = 0;
    // After the jump to the application, come back in the bootloader.
    bool stayInLoader = false;
    // From this group on (once) answer no data frame, until the next
    // connection query finds the motor again, in its bootloader.
    std::optional<quint32> dieAt;
};

class SimBootloader {
public:
    static constexpr quint8 kApp = 0x5A;
    static constexpr quint8 kLoader = 0x3A;
    static constexpr double kRestartSeconds = 1.0;

    static constexpr quint32 kDefaultGuardWord = 0xA55AC33C;

    void setFaults(const LoaderFaults &f) { faults = f; }
    // What the application demands in bytes 4..7 of the jump to the loader,
    // most significant byte first.
    void setGuardWord(quint32 word) { guardWord = word; }
    // Called with the received image each time the application starts after
    // a transfer.
    std::function<void(const QByteArray &image)> onApplicationStart;

    // Silent while it restarts.
    bool isRestarting() const { return restartLeft > 0; }
    quint8 runningImage() const { return inLoader ? kLoader : kApp; }
    const QByteArray &image() const { return received; }

    // Whether this side of the motor takes the request: the connection
    // query and the jump to the loader always, everything while in the
    // loader (which answers only its own commands).
    bool handles(const QByteArray &request) const;
    // The replies (none or one) of motor `id` to a request it handles.
    QList<QByteArray> answer(quint8 id, const QByteArray &request);
    void advance(double seconds);

private:
    QByteArray loaderCommand(quint8 code);
    QList<QByteArray> dataGroup(const QByteArray &request);
    QByteArray groupReply(bool accepted) const;

    LoaderFaults faults;
    quint32 guardWord = kDefaultGuardWord;
    bool inLoader = false;
    bool prepared = false;
    bool dead = false;
    bool resynced = false;
    bool died = false;
    bool transferred = false;
    double restartLeft = 0;
    quint32 expected = 0;
    QByteArray received;
};

} // namespace motorsim
