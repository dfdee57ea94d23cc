// The stand-in adapter library, loaded like the application loads it, against
// test nodes on the same virtual bus.
#include "pcanbasic.h"
#include "standincontrol.h"
#include "testbus.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLibrary>
#include <QSet>
#include <QTest>
#include <QVersionNumber>

#include <poll.h>

#include <chrono>
#include <cstring>

namespace {

struct StandIn {
    PcanInitializeFn initialize = nullptr;
    PcanUninitializeFn uninitialize = nullptr;
    PcanResetFn reset = nullptr;
    PcanGetStatusFn getStatus = nullptr;
    PcanReadFn read = nullptr;
    PcanWriteFn write = nullptr;
    PcanGetErrorTextFn getErrorText = nullptr;
    PcanSetValueFn setValue = nullptr;
    PcanGetValueFn getValue = nullptr;
    VbusSetWriteStatusFn setWriteStatus = nullptr;
    VbusSetUninitializeStatusFn setUninitializeStatus = nullptr;
    VbusSetDropRateFn setDropRate = nullptr;
    VbusGetReceiveQueueFn receiveQueue = nullptr;
};

// LEN takes the full size while at most eight bytes are copied, so nine bytes give LEN 9 without
// writing past DATA. Bytes that are not supplied stay zero.
TPCANMsg message(uint32_t id, const QByteArray &data, TPCANMessageType type = 0) {
    TPCANMsg m{};
    m.ID = id;
    m.MSGTYPE = type;
    m.LEN = uint8_t(data.size());
    std::memcpy(m.DATA, data.constData(), size_t(qMin<qsizetype>(data.size(), 8)));
    return m;
}

// LEN must be at most 8 here, since it alone decides how much of DATA is read.
QByteArray payload(const TPCANMsg &m) {
    return QByteArray(reinterpret_cast<const char *>(m.DATA), m.LEN);
}

} // namespace

// The library is loaded once and stays loaded, so channel state and control settings outlive a
// test function. Tests open the channels they need and exchange frames with nodes on the shared
// bus; cleanup brings the library back to closed channels and default settings.
class TestStandIn : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void channelStatusCodes();
    void errorTexts_data();
    void errorTexts();
    void errorTextLanguages();
    void getValues();
    void setValues();
    void framesBothWays_data();
    void framesBothWays();
    void writeRejectsInvalidFrames_data();
    void writeRejectsInvalidFrames();
    void channelsAreSeparateBuses();
    void overrunThenReset();
    void writeRefusalAndDropByControlCall();
    void uninitializeRefusalByControlCall();
    void refusalsAndDropByEnvironment();

private:
    TPCANStatus uint32Value(TPCANHandle channel, TPCANParameter parameter, uint32_t &value) {
        // Overwritten first, so that a value left from an earlier query cannot pass for an answer
        // when the library writes nothing.
        value = 0xDEADBEEF;
        return api.getValue(channel, parameter, &value, sizeof value);
    }
    bool receiveOnNode(vbus::Node &node, vbus::Frame &f) { return TestBus::receive(node, f, 5000); }
    // Waits up to `timeoutMs` for the library's receive queue of `channel`
    // to hold a frame.
    TPCANStatus readWaiting(TPCANHandle channel, TPCANMsg &m, TPCANTimestamp &t,
                            int timeoutMs = 5000);
    // Sends numbered frames from `node` until channel 0x51 has lost more
    // than `lost` frames to a full queue.
    bool overflowQueue(vbus::Node &node, uint32_t &sent, uint64_t lost = 0);

    TestBus bus;
    QLibrary library{TestBus::standInPath()};
    StandIn api;
    QElapsedTimer sinceLoad; // the adapter's clock starts after this
};

void TestStandIn::initTestCase() {
    // Started before the library is loaded, so the elapsed time is an upper bound for any time
    // stamp the adapter's clock can give.
    sinceLoad.start();
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    // decltype(fn) is a reference type, which must be stripped before the cast to the function
    // pointer type. The result is false for a symbol that is absent, so the failing QVERIFY shows
    // which one.
    const auto bind = [this](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library.resolve(name));
        return fn != nullptr;
    };
    QVERIFY(bind(api.initialize, "CAN_Initialize"));
    QVERIFY(bind(api.uninitialize, "CAN_Uninitialize"));
    QVERIFY(bind(api.reset, "CAN_Reset"));
    QVERIFY(bind(api.getStatus, "CAN_GetStatus"));
    QVERIFY(bind(api.read, "CAN_Read"));
    QVERIFY(bind(api.write, "CAN_Write"));
    QVERIFY(bind(api.getErrorText, "CAN_GetErrorText"));
    QVERIFY(bind(api.setValue, "CAN_SetValue"));
    QVERIFY(bind(api.getValue, "CAN_GetValue"));
    QVERIFY(bind(api.setWriteStatus, "vbus_set_write_status"));
    QVERIFY(bind(api.setUninitializeStatus, "vbus_set_uninitialize_status"));
    QVERIFY(bind(api.setDropRate, "vbus_set_drop_rate"));
    QVERIFY(bind(api.receiveQueue, "vbus_get_receive_queue"));
}

// Runs after each test function and each data row, including failed ones. The refusals are lifted
// before the channels are closed: with an uninitialize status still set, closing would be refused
// and the next test would find its channel open.
void TestStandIn::cleanup() {
    for (TPCANHandle h : {PCAN_USBBUS1, PCAN_USBBUS2, PCAN_USBBUS3}) {
        api.setWriteStatus(h, PCAN_ERROR_OK);
        api.setUninitializeStatus(h, PCAN_ERROR_OK);
        api.setDropRate(h, 0.0);
    }
    api.uninitialize(PCAN_NONEBUS);
    // The variables take effect when a channel is initialized, so one left behind would change the
    // next test.
    qunsetenv("AXELON_VBUS_WRITE_STATUS");
    qunsetenv("AXELON_VBUS_UNINITIALIZE_STATUS");
    qunsetenv("AXELON_VBUS_DROP");
}

// Returns the first status other than "queue empty", which may be an overrun as well as a frame.
// When time runs out, the result is "queue empty".
TPCANStatus TestStandIn::readWaiting(TPCANHandle channel, TPCANMsg &m, TPCANTimestamp &t,
                                     int timeoutMs) {
    int fd = -1;
    // Starts at -1 because poll() ignores a negative descriptor: without a valid one the loop
    // would still try a read about every 100 ms.
    api.getValue(channel, PCAN_RECEIVE_EVENT, &fd, sizeof fd);
    // A frame the channel filters out wakes the descriptor too: wait on.
    QElapsedTimer clock;
    clock.start();
    TPCANStatus status = PCAN_ERROR_QRCVEMPTY;
    while (status == PCAN_ERROR_QRCVEMPTY && clock.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        // The result is not looked at, as the read below decides. Slices of 100 ms let the loop
        // notice its time limit even when nothing arrives.
        poll(&p, 1, 100);
        status = api.read(channel, &m, &t);
    }
    return status;
}

// Sends until the channel counts more lost frames than `lost`: how many fit
// depends on how the queue's pages were read.
bool TestStandIn::overflowQueue(vbus::Node &node, uint32_t &sent, uint64_t lost) {
    QDeadlineTimer deadline(30000);
    uint64_t count = 0;
    // The comparison is strict: the default of 0 asks for at least one lost frame, and passing the
    // current count asks for at least one more.
    while (api.receiveQueue(PCAN_USBBUS1, nullptr, &count) == PCAN_ERROR_OK && count <= lost) {
        if (deadline.hasExpired()) {
            qWarning("queue still holds everything after %u frames", sent);
            return false;
        }
        // Losses are looked up once per 256 frames, so the queue may overflow by more than one.
        // `sent` belongs to the caller, so numbering continues over several calls; identifiers
        // wrap after 2048 frames, and the first ones are 0, 1, 2.
        for (int i = 0; i < 256; ++i, ++sent)
            if (!node.send(TestBus::frame(sent & 0x7FF, {})))
                return false;
    }
    // The loop also ends when the queue query fails, so the count, not the end of the loop,
    // decides the result.
    return count > lost;
}

void TestStandIn::channelStatusCodes() {
    TPCANMsg m{};
    TPCANTimestamp t{};
    // 0x50 and 0x54 lie directly outside the three supported handles, 0x51 to 0x53, and catch a
    // range check that is off by one.
    for (TPCANHandle unknown : {TPCANHandle(0x50), TPCANHandle(0x54), TPCANHandle(0x41)}) {
        QCOMPARE(api.initialize(unknown, PCAN_BAUD_1M, 0, 0, 0), PCAN_ERROR_ILLHW);
        QCOMPARE(api.uninitialize(unknown), PCAN_ERROR_ILLHW);
        QCOMPARE(api.read(unknown, &m, &t), PCAN_ERROR_ILLHW);
        QCOMPARE(api.write(unknown, &m), PCAN_ERROR_ILLHW);
    }
    // A bit rate code the library does not know leaves the channel closed, as the "not
    // initialized" answers on the following lines confirm.
    QCOMPARE(api.initialize(PCAN_USBBUS1, 0x1234, 0, 0, 0), PCAN_ERROR_ILLPARAMVAL);
    QCOMPARE(api.uninitialize(PCAN_USBBUS1), PCAN_ERROR_INITIALIZE);
    QCOMPARE(api.read(PCAN_USBBUS1, &m, &t), PCAN_ERROR_INITIALIZE);
    QCOMPARE(api.write(PCAN_USBBUS1, &m), PCAN_ERROR_INITIALIZE);
    QCOMPARE(api.getStatus(PCAN_USBBUS1), PCAN_ERROR_INITIALIZE);
    QCOMPARE(api.reset(PCAN_USBBUS1), PCAN_ERROR_INITIALIZE);

    // Hardware type, port and interrupt are ignored.
    QCOMPARE(api.initialize(PCAN_USBBUS1, PCAN_BAUD_1M, 0x01, 0x2A0, 11), PCAN_ERROR_OK);
    // The same status stands for "already open" here and for "not open" above. The failed second
    // call must leave the open channel usable.
    QCOMPARE(api.initialize(PCAN_USBBUS1, PCAN_BAUD_1M, 0, 0, 0), PCAN_ERROR_INITIALIZE);
    QCOMPARE(api.getStatus(PCAN_USBBUS1), PCAN_ERROR_OK);
    QCOMPARE(api.read(PCAN_USBBUS1, &m, &t), PCAN_ERROR_QRCVEMPTY);
    // A null message is reported as a bad parameter even though the queue is empty, so the pointer
    // is checked before the queue.
    QCOMPARE(api.read(PCAN_USBBUS1, nullptr, &t), PCAN_ERROR_ILLPARAMVAL);
    QCOMPARE(api.write(PCAN_USBBUS1, nullptr), PCAN_ERROR_ILLPARAMVAL);
    QCOMPARE(api.uninitialize(PCAN_USBBUS1), PCAN_ERROR_OK);
    QCOMPARE(api.uninitialize(PCAN_USBBUS1), PCAN_ERROR_INITIALIZE);

    // PCAN_NONEBUS closes every channel.
    QCOMPARE(api.initialize(PCAN_USBBUS2, PCAN_BAUD_500K, 0, 0, 0), PCAN_ERROR_OK);
    // Two channels at different bit rates are open when the single closing call comes, and both
    // must report as closed afterwards.
    QCOMPARE(api.initialize(PCAN_USBBUS3, PCAN_BAUD_125K, 0, 0, 0), PCAN_ERROR_OK);
    QCOMPARE(api.uninitialize(PCAN_NONEBUS), PCAN_ERROR_OK);
    QCOMPARE(api.getStatus(PCAN_USBBUS2), PCAN_ERROR_INITIALIZE);
    QCOMPARE(api.getStatus(PCAN_USBBUS3), PCAN_ERROR_INITIALIZE);
}

// `result` is what the text call itself returns, and `status` is the code to be described. A code
// with an undefined part still yields text, but with an error as result.
void TestStandIn::errorTexts_data() {
    QTest::addColumn<uint>("status");
    QTest::addColumn<uint>("result");
    QTest::addColumn<QString>("text");
    QTest::newRow("ok") << 0u << PCAN_ERROR_OK << "No error";
    QTest::newRow("empty") << PCAN_ERROR_QRCVEMPTY << PCAN_ERROR_OK << "The receive queue is empty";
    QTest::newRow("handle") << PCAN_ERROR_ILLHW << PCAN_ERROR_OK << "The channel handle is invalid";
    QTest::newRow("in use") << PCAN_ERROR_HWINUSE << PCAN_ERROR_OK
                            << "The hardware is already in use by another network";
    QTest::newRow("initialize") << PCAN_ERROR_INITIALIZE << PCAN_ERROR_OK
                                << "The channel is not initialized, or already initialized";
    // Separate flags are described one after the other, joined by "; ".
    QTest::newRow("joined") << (PCAN_ERROR_BUSOFF | PCAN_ERROR_QOVERRUN) << PCAN_ERROR_OK
                            << "Bus error: the CAN controller is bus-off; "
                               "The receive queue was read too late, frames were lost";
    // The handle error spans several bits and has to be matched as one value. Taken bit by bit, it
    // would turn into different errors or undefined ones.
    QTest::newRow("handle and flag")
        << (PCAN_ERROR_ILLNET | PCAN_ERROR_ILLPARAMVAL) << PCAN_ERROR_OK
        << "The network handle is invalid; A parameter contains an invalid value";
    QTest::newRow("undefined") << 0x100000u << PCAN_ERROR_ILLPARAMVAL
                               << "Undefined error code 0x100000";
    // Only the leftover bits appear in the "undefined" part: 0x1000 is named, not the combined
    // value.
    QTest::newRow("partly undefined")
        << (PCAN_ERROR_XMTFULL | 0x1000u) << PCAN_ERROR_ILLPARAMVAL
        << "The transmit buffer of the CAN controller is full; Undefined error code 0x1000";
}

void TestStandIn::errorTexts() {
    QFETCH(uint, status);
    QFETCH(uint, result);
    QFETCH(QString, text);
    char buffer[PCAN_ERROR_TEXT_SIZE];
    // The filler exposes a missing terminator: text followed by 'x' characters would not compare
    // equal.
    std::memset(buffer, 'x', sizeof buffer);
    QCOMPARE(api.getErrorText(status, PCAN_LANGUAGE_ENGLISH, buffer), result);
    QCOMPARE(QString::fromLatin1(buffer), text);
}

void TestStandIn::errorTextLanguages() {
    const TPCANStatus defined[] = {
        PCAN_ERROR_XMTFULL,      PCAN_ERROR_OVERRUN,      PCAN_ERROR_BUSLIGHT,
        PCAN_ERROR_BUSHEAVY,     PCAN_ERROR_BUSOFF,       PCAN_ERROR_QRCVEMPTY,
        PCAN_ERROR_QOVERRUN,     PCAN_ERROR_QXMTFULL,     PCAN_ERROR_REGTEST,
        PCAN_ERROR_NODRIVER,     PCAN_ERROR_HWINUSE,      PCAN_ERROR_NETINUSE,
        PCAN_ERROR_ILLHW,        PCAN_ERROR_ILLNET,       PCAN_ERROR_ILLCLIENT,
        PCAN_ERROR_RESOURCE,     PCAN_ERROR_ILLPARAMTYPE, PCAN_ERROR_ILLPARAMVAL,
        PCAN_ERROR_UNKNOWN,      PCAN_ERROR_ILLDATA,      PCAN_ERROR_BUSPASSIVE,
        PCAN_ERROR_ILLMODE,      PCAN_ERROR_CAUTION,      PCAN_ERROR_INITIALIZE,
        PCAN_ERROR_ILLOPERATION,
    };
    // Collects the texts to prove them distinct: two codes sharing a description would leave the
    // set smaller than the array.
    QSet<QString> texts;
    char buffer[PCAN_ERROR_TEXT_SIZE];
    for (TPCANStatus status : defined) {
        QCOMPARE(api.getErrorText(status, PCAN_LANGUAGE_ENGLISH, buffer), PCAN_ERROR_OK);
        const QString english = QString::fromLatin1(buffer);
        // The semicolon separates joined descriptions, so a single one must not contain it.
        QVERIFY(!english.isEmpty() && !english.contains(';'));
        texts.insert(english);
        // These three language codes must all give the same English text.
        for (TPCANLanguage same : {0x00, 0x09, 0x809}) {
            QCOMPARE(api.getErrorText(status, same, buffer), PCAN_ERROR_OK);
            QCOMPARE(QString::fromLatin1(buffer), english);
        }
    }
    QCOMPARE(texts.size(), int(std::size(defined)));

    // Every defined status at once still fits, cut and terminated.
    TPCANStatus all = 0;
    // The bits in 0x1C00 form one code rather than independent flags, so combining several of them
    // could give an undefined value and change the expected result. They are masked out, and the
    // remaining flags can be joined freely.
    for (TPCANStatus status : defined)
        all |= status & ~0x1C00u;
    std::memset(buffer, 'x', sizeof buffer);
    QCOMPARE(api.getErrorText(all, PCAN_LANGUAGE_ENGLISH, buffer), PCAN_ERROR_OK);
    // A full buffer means the joined text was longer than the space: the last byte is the
    // terminator, and the call still succeeds.
    QCOMPARE(std::strlen(buffer), size_t(PCAN_ERROR_TEXT_SIZE - 1));

    std::memset(buffer, 'x', sizeof buffer);
    QCOMPARE(api.getErrorText(PCAN_ERROR_QRCVEMPTY, 0x407, buffer), PCAN_ERROR_ILLPARAMVAL);
    // A language that is not supported gives an empty string, so the caller does not print what
    // the buffer held before.
    QCOMPARE(buffer[0], '\0');
    QCOMPARE(api.getErrorText(PCAN_ERROR_QRCVEMPTY, PCAN_LANGUAGE_ENGLISH, nullptr),
             PCAN_ERROR_ILLPARAMVAL);
}

void TestStandIn::getValues() {
    char text[256];
    // The version can be asked for on a handle that names no channel and before anything is
    // initialized.
    for (TPCANHandle h : {PCAN_NONEBUS, PCAN_USBBUS1, TPCANHandle(0x1234)}) {
        std::memset(text, 0, sizeof text);
        QCOMPARE(api.getValue(h, PCAN_API_VERSION, text, sizeof text), PCAN_ERROR_OK);
        // Compared number by number, since as plain text "4.10" would sort before "4.2".
        const QVersionNumber version = QVersionNumber::fromString(QLatin1String(text));
        QVERIFY2(version >= QVersionNumber(4, 2, 0), text);
    }
    // A buffer that is too short is refused; the version is not cut to fit, unlike the error
    // texts.
    QCOMPARE(api.getValue(PCAN_NONEBUS, PCAN_API_VERSION, text, 4), PCAN_ERROR_ILLPARAMVAL);
    QCOMPARE(api.getValue(PCAN_NONEBUS, PCAN_API_VERSION, nullptr, 256), PCAN_ERROR_ILLPARAMVAL);

    uint32_t value = 0;
    QCOMPARE(uint32Value(PCAN_USBBUS1, PCAN_CHANNEL_CONDITION, value), PCAN_ERROR_OK);
    QCOMPARE(value, PCAN_CHANNEL_AVAILABLE);
    // Asking for the condition of an unknown channel succeeds and answers "unavailable". Other
    // parameters on that handle, such as the device ID below, fail with an invalid handle.
    QCOMPARE(uint32Value(0x54, PCAN_CHANNEL_CONDITION, value), PCAN_ERROR_OK);
    QCOMPARE(value, PCAN_CHANNEL_UNAVAILABLE);
    QCOMPARE(uint32Value(PCAN_USBBUS3, PCAN_DEVICE_ID, value), PCAN_ERROR_OK);
    QCOMPARE(value, 3u);
    QCOMPARE(api.getValue(PCAN_USBBUS1, PCAN_HARDWARE_NAME, text, sizeof text), PCAN_ERROR_OK);
    QCOMPARE(QLatin1String(text), QLatin1String("PCAN-USB"));
    // "PCAN-USB" has eight characters and needs nine bytes with its terminator, so eight are just
    // too few.
    QCOMPARE(api.getValue(PCAN_USBBUS1, PCAN_HARDWARE_NAME, text, 8), PCAN_ERROR_ILLPARAMVAL);
    TPCANBaudrate code = 0;
    QCOMPARE(api.getValue(PCAN_USBBUS1, PCAN_BITRATE_INFO, &code, sizeof code),
             PCAN_ERROR_INITIALIZE);
    QCOMPARE(uint32Value(PCAN_USBBUS1, 0x99, value), PCAN_ERROR_ILLPARAMTYPE);
    QCOMPARE(uint32Value(0x54, PCAN_DEVICE_ID, value), PCAN_ERROR_ILLHW);

    // Opening the channel changes the answers: its condition turns to occupied, and the bit rate,
    // refused above, can now be read.
    QCOMPARE(api.initialize(PCAN_USBBUS1, PCAN_BAUD_500K, 0, 0, 0), PCAN_ERROR_OK);
    QCOMPARE(uint32Value(PCAN_USBBUS1, PCAN_CHANNEL_CONDITION, value), PCAN_ERROR_OK);
    QCOMPARE(value, PCAN_CHANNEL_OCCUPIED);
    QCOMPARE(api.getValue(PCAN_USBBUS1, PCAN_BITRATE_INFO, &code, sizeof code), PCAN_ERROR_OK);
    QCOMPARE(code, PCAN_BAUD_500K);
    QCOMPARE(api.getValue(PCAN_USBBUS1, PCAN_BITRATE_INFO, &code, 1), PCAN_ERROR_ILLPARAMVAL);

    // The receive event is a descriptor that polls readable while frames wait.
    int fd = -1;
    QCOMPARE(api.getValue(PCAN_USBBUS1, PCAN_RECEIVE_EVENT, &fd, sizeof fd), PCAN_ERROR_OK);
    pollfd p{fd, POLLIN, 0};
    // A timeout of 0 only looks at the current state; the descriptor must not be readable while
    // the queue is empty.
    QCOMPARE(poll(&p, 1, 0), 0);
    auto node = bus.node("usb1", 500000);
    QVERIFY(node->send(TestBus::frame(0x100, hexBytes("01"))));
    QCOMPARE(poll(&p, 1, 5000), 1);
    TPCANMsg m;
    // A null time stamp is allowed, unlike a null message. Taking the only frame must also make
    // the descriptor unreadable again, or a waiting caller would spin.
    QCOMPARE(api.read(PCAN_USBBUS1, &m, nullptr), PCAN_ERROR_OK);
    QCOMPARE(poll(&p, 1, 0), 0);
}

void TestStandIn::setValues() {
    uint32_t on = PCAN_PARAMETER_ON;
    uint32_t off = PCAN_PARAMETER_OFF;
    uint32_t value = 0;
    // This setting needs an open channel. Listen-only is the exception, set on a closed one at the
    // end of this test.
    QCOMPARE(api.setValue(PCAN_USBBUS1, PCAN_ALLOW_ERROR_FRAMES, &on, sizeof on),
             PCAN_ERROR_INITIALIZE);
    QCOMPARE(api.setValue(0x54, PCAN_ALLOW_ERROR_FRAMES, &on, sizeof on), PCAN_ERROR_ILLHW);
    QCOMPARE(api.initialize(PCAN_USBBUS1, PCAN_BAUD_1M, 0, 0, 0), PCAN_ERROR_OK);
    // Each switch is turned on and read back. All five stay on afterwards, and the listen-only
    // check that follows relies on it.
    for (TPCANParameter p : {PCAN_ALLOW_ERROR_FRAMES, PCAN_ALLOW_STATUS_FRAMES,
                             PCAN_ALLOW_RTR_FRAMES, PCAN_BUSOFF_AUTORESET, PCAN_LISTEN_ONLY}) {
        QCOMPARE(api.setValue(PCAN_USBBUS1, p, &on, sizeof on), PCAN_ERROR_OK);
        QCOMPARE(uint32Value(PCAN_USBBUS1, p, value), PCAN_ERROR_OK);
        QCOMPARE(value, on);
    }
    // Switches accept on and off, nothing else. The calls after this one cover a value too short
    // for 32 bits, a parameter that can be read but not set, and an unknown one.
    uint32_t two = 2;
    QCOMPARE(api.setValue(PCAN_USBBUS1, PCAN_ALLOW_ERROR_FRAMES, &two, sizeof two),
             PCAN_ERROR_ILLPARAMVAL);
    QCOMPARE(api.setValue(PCAN_USBBUS1, PCAN_ALLOW_ERROR_FRAMES, &on, 1), PCAN_ERROR_ILLPARAMVAL);
    QCOMPARE(api.setValue(PCAN_USBBUS1, PCAN_API_VERSION, &on, sizeof on), PCAN_ERROR_ILLPARAMTYPE);
    QCOMPARE(api.setValue(PCAN_USBBUS1, 0x99, &on, sizeof on), PCAN_ERROR_ILLPARAMTYPE);

    // Listen-only: frames are heard but none may be written.
    auto node = bus.node();
    TPCANMsg m = message(0x123, hexBytes("01 02"));
    QCOMPARE(api.write(PCAN_USBBUS1, &m), PCAN_ERROR_ILLOPERATION);
    QVERIFY(node->send(TestBus::frame(0x200, hexBytes("05"))));
    TPCANTimestamp t;
    QCOMPARE(readWaiting(PCAN_USBBUS1, m, t), PCAN_ERROR_OK);
    QCOMPARE(m.ID, 0x200u);

    // Without remote frames allowed, they are not handed out.
    QCOMPARE(api.setValue(PCAN_USBBUS1, PCAN_ALLOW_RTR_FRAMES, &off, sizeof off), PCAN_ERROR_OK);
    // The remote frame goes first. As the bus keeps order, receiving 0x202 shows that 0x201 was
    // filtered and is not just late.
    QVERIFY(node->send(TestBus::frame(0x201, {}, PCAN_MESSAGE_RTR)));
    QVERIFY(node->send(TestBus::frame(0x202, {})));
    QCOMPARE(readWaiting(PCAN_USBBUS1, m, t), PCAN_ERROR_OK);
    QCOMPARE(m.ID, 0x202u);

    QCOMPARE(api.setValue(PCAN_USBBUS1, PCAN_LISTEN_ONLY, &off, sizeof off), PCAN_ERROR_OK);
    // Built again because the reads above stored received frames in m.
    m = message(0x123, hexBytes("01 02"));
    QCOMPARE(api.write(PCAN_USBBUS1, &m), PCAN_ERROR_OK);
    vbus::Frame f;
    QVERIFY(receiveOnNode(*node, f));

    // Settings return to their defaults with the channel closed; listen-only
    // may be chosen before opening.
    QCOMPARE(api.uninitialize(PCAN_USBBUS1), PCAN_ERROR_OK);
    // Set while closed, listen-only must survive initialization; the refused write below proves
    // it.
    QCOMPARE(api.setValue(PCAN_USBBUS1, PCAN_LISTEN_ONLY, &on, sizeof on), PCAN_ERROR_OK);
    QCOMPARE(api.initialize(PCAN_USBBUS1, PCAN_BAUD_1M, 0, 0, 0), PCAN_ERROR_OK);
    QCOMPARE(api.write(PCAN_USBBUS1, &m), PCAN_ERROR_ILLOPERATION);
    // Remote frames were switched off and error frames on before closing, so reading on and off
    // here shows that both returned to their defaults.
    QCOMPARE(uint32Value(PCAN_USBBUS1, PCAN_ALLOW_RTR_FRAMES, value), PCAN_ERROR_OK);
    QCOMPARE(value, on);
    QCOMPARE(uint32Value(PCAN_USBBUS1, PCAN_ALLOW_ERROR_FRAMES, value), PCAN_ERROR_OK);
    QCOMPARE(value, off);
}

// Covers a frame without data, a full one with the highest standard identifier, and an extended
// one that leaves five data bytes unused.
void TestStandIn::framesBothWays_data() {
    QTest::addColumn<uint>("id");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("no data") << 0x381u << 0x00 << QByteArray();
    QTest::newRow("8 bytes") << 0x7FFu << 0x00 << hexBytes("01 48 00 00 ff fe fd 80");
    QTest::newRow("29-bit id") << 0x1ABCDEF0u << 0x02 << hexBytes("aa 55 01");
}

void TestStandIn::framesBothWays() {
    QFETCH(uint, id);
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    auto node = bus.node("usb1", 250000);
    QCOMPARE(api.initialize(PCAN_USBBUS1, PCAN_BAUD_250K, 0, 0, 0), PCAN_ERROR_OK);

    TPCANMsg out = message(id, data, TPCANMessageType(type));
    QCOMPARE(api.write(PCAN_USBBUS1, &out), PCAN_ERROR_OK);
    vbus::Frame f;
    QVERIFY(receiveOnNode(*node, f));
    QCOMPARE(f.id, id);
    QCOMPARE(int(f.type), type);
    QCOMPARE(TestBus::payload(f), data);

    QVERIFY(node->send(TestBus::frame(id, data, uint8_t(type))));
    TPCANMsg in;
    // Filled with a pattern so that untouched bytes show. DATA beyond LEN must read as zero: after
    // three bytes, the other five are checked.
    std::memset(&in, 0xEE, sizeof in);
    TPCANTimestamp t{};
    QCOMPARE(readWaiting(PCAN_USBBUS1, in, t), PCAN_ERROR_OK);
    QCOMPARE(in.ID, id);
    QCOMPARE(int(in.MSGTYPE), type);
    QCOMPARE(payload(in), data);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(in.DATA) + in.LEN, 8 - in.LEN),
             QByteArray(8 - in.LEN, '\0'));
    // The adapter's own clock, counted from its start, not the wall clock.
    const uint64_t stampedUs = (uint64_t(t.millis_overflow) << 32 | t.millis) * 1000 + t.micros;
    // The 32-bit millisecond counter is extended by its count of wraps and then joined with the
    // microseconds: no wrap, 12 ms and 345 µs give 12345. The microseconds hold only the
    // remainder, so they stay below 1000.
    QVERIFY(t.micros < 1000);
    QVERIFY(stampedUs > 0 && stampedUs <= uint64_t(sinceLoad.nsecsElapsed() / 1000));
    // One frame was sent to the channel and one was read. A second would mean that the channel
    // hears its own write.
    QCOMPARE(api.read(PCAN_USBBUS1, &in, &t), PCAN_ERROR_QRCVEMPTY);
}

void TestStandIn::writeRejectsInvalidFrames_data() {
    QTest::addColumn<uint>("id");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("length");
    // Lengths above 8 are tried just past the limit and at the largest value a byte holds.
    QTest::newRow("9 bytes") << 0x100u << 0x00 << 9;
    QTest::newRow("255 bytes") << 0x100u << 0x00 << 255;
    QTest::newRow("standard id above 11 bits") << 0x800u << 0x00 << 1;
    QTest::newRow("extended id above 29 bits") << 0x20000000u << 0x02 << 1;
    QTest::newRow("status frame") << 0x100u << int(PCAN_MESSAGE_STATUS) << 4;
    QTest::newRow("FD flag") << 0x100u << 0x04 << 4;
}

void TestStandIn::writeRejectsInvalidFrames() {
    QFETCH(uint, id);
    QFETCH(int, type);
    QFETCH(int, length);
    auto node = bus.node();
    QCOMPARE(api.initialize(PCAN_USBBUS1, PCAN_BAUD_1M, 0, 0, 0), PCAN_ERROR_OK);
    TPCANMsg m = message(id, {}, TPCANMessageType(type));
    // The length is set separately from the data, so 255 can be claimed without supplying that
    // many bytes.
    m.LEN = uint8_t(length);
    QCOMPARE(api.write(PCAN_USBBUS1, &m), PCAN_ERROR_ILLPARAMVAL);
    // The bus keeps order: what arrives first is the frame written next.
    TPCANMsg next = message(0x7FF, hexBytes("01"));
    // Also shows that a rejected frame leaves the channel able to write.
    QCOMPARE(api.write(PCAN_USBBUS1, &next), PCAN_ERROR_OK);
    vbus::Frame f;
    QVERIFY(receiveOnNode(*node, f));
    QCOMPARE(f.id, 0x7FFu);
}

void TestStandIn::channelsAreSeparateBuses() {
    auto usb1 = bus.node("usb1");
    auto usb2 = bus.node("usb2");
    auto usb3 = bus.node("usb3");
    QCOMPARE(api.initialize(PCAN_USBBUS2, PCAN_BAUD_1M, 0, 0, 0), PCAN_ERROR_OK);
    TPCANMsg m = message(0x123, hexBytes("02"));
    QCOMPARE(api.write(PCAN_USBBUS2, &m), PCAN_ERROR_OK);
    vbus::Frame f;
    QVERIFY(receiveOnNode(*usb2, f));
    // Silence can only be shown by waiting, so these timeouts are short. The frame has already
    // reached usb2 by then.
    QVERIFY(!TestBus::receive(*usb1, f, 50));
    QVERIFY(!TestBus::receive(*usb3, f, 10));

    // A second channel of the same process on another bus hears nothing of it,
    // nor of its own writes.
    QCOMPARE(api.initialize(PCAN_USBBUS3, PCAN_BAUD_1M, 0, 0, 0), PCAN_ERROR_OK);
    QCOMPARE(api.write(PCAN_USBBUS3, &m), PCAN_ERROR_OK);
    QVERIFY(receiveOnNode(*usb3, f));
    TPCANTimestamp t;
    QCOMPARE(api.read(PCAN_USBBUS2, &m, &t), PCAN_ERROR_QRCVEMPTY);
    QCOMPARE(api.read(PCAN_USBBUS3, &m, &t), PCAN_ERROR_QRCVEMPTY);
}

void TestStandIn::overrunThenReset() {
    constexpr uint32_t kCapacity = vbus::Node::kQueueCapacity;
    uint32_t waiting = 0;
    uint64_t lost = 0;
    QCOMPARE(api.receiveQueue(PCAN_USBBUS1, &waiting, &lost), PCAN_ERROR_INITIALIZE);
    QCOMPARE(api.receiveQueue(0x54, &waiting, &lost), PCAN_ERROR_ILLHW);
    auto node = bus.node();
    QCOMPARE(api.initialize(PCAN_USBBUS1, PCAN_BAUD_1M, 0, 0, 0), PCAN_ERROR_OK);
    // At least one of the two outputs must be given; either may be null alone, as the calls below
    // do.
    QCOMPARE(api.receiveQueue(PCAN_USBBUS1, nullptr, nullptr), PCAN_ERROR_ILLPARAMVAL);
    uint32_t sent = 0;
    QVERIFY(overflowQueue(*node, sent));
    QCOMPARE(api.receiveQueue(PCAN_USBBUS1, &waiting, nullptr), PCAN_ERROR_OK);
    // Frames that find the queue full are dropped while the older ones stay, so it holds exactly
    // its capacity.
    QCOMPARE(waiting, kCapacity);
    TPCANMsg m;
    TPCANTimestamp t;
    // The overrun is reported once, ahead of the data, and takes no frame with it: the next reads
    // return identifiers 0 and 1, the oldest two.
    QCOMPARE(api.read(PCAN_USBBUS1, &m, &t), PCAN_ERROR_QOVERRUN);
    QCOMPARE(api.read(PCAN_USBBUS1, &m, &t), PCAN_ERROR_OK);
    QCOMPARE(m.ID, 0u);
    QCOMPARE(api.read(PCAN_USBBUS1, &m, &t), PCAN_ERROR_OK);
    QCOMPARE(m.ID, 1u);

    // Frames lost before the reader has caught up belong to the same overrun:
    // reading goes on to the end of the queue without another report.
    QCOMPARE(api.receiveQueue(PCAN_USBBUS1, nullptr, &lost), PCAN_ERROR_OK);
    // The two reads above freed two places, so the queue has to fill up before more is lost. The
    // count so far is passed in to wait for a new loss.
    QVERIFY(overflowQueue(*node, sent, lost));
    QCOMPARE(api.receiveQueue(PCAN_USBBUS1, &waiting, nullptr), PCAN_ERROR_OK);
    uint32_t frames = 0;
    TPCANStatus status;
    // Stops at the first status other than OK. A repeated overrun report would end the loop early
    // and fail the check for an empty queue.
    while ((status = api.read(PCAN_USBBUS1, &m, &t)) == PCAN_ERROR_OK)
        ++frames;
    QCOMPARE(status, PCAN_ERROR_QRCVEMPTY);
    QCOMPARE(frames, waiting);

    // Once caught up, the next overflow is reported again.
    QCOMPARE(api.receiveQueue(PCAN_USBBUS1, nullptr, &lost), PCAN_ERROR_OK);
    // The lost count keeps growing while the channel is open, so the current value is again the
    // starting point.
    QVERIFY(overflowQueue(*node, sent, lost));
    QCOMPARE(api.read(PCAN_USBBUS1, &m, &t), PCAN_ERROR_QOVERRUN);
    QCOMPARE(api.read(PCAN_USBBUS1, &m, &t), PCAN_ERROR_OK);
    QCOMPARE(api.uninitialize(PCAN_USBBUS1), PCAN_ERROR_OK);

    QCOMPARE(api.initialize(PCAN_USBBUS1, PCAN_BAUD_1M, 0, 0, 0), PCAN_ERROR_OK);
    QVERIFY(node->send(TestBus::frame(0x100, {})));
    int fd = -1;
    QCOMPARE(api.getValue(PCAN_USBBUS1, PCAN_RECEIVE_EVENT, &fd, sizeof fd), PCAN_ERROR_OK);
    pollfd p{fd, POLLIN, 0};
    // Waits until the frame is really in the queue; otherwise the reset could run before it
    // arrives and prove nothing.
    QCOMPARE(poll(&p, 1, 5000), 1);
    QCOMPARE(api.reset(PCAN_USBBUS1), PCAN_ERROR_OK);
    // The reset must clear the descriptor along with the queue, or a caller waiting on it would
    // wake for nothing.
    QCOMPARE(poll(&p, 1, 0), 0);
    QCOMPARE(api.read(PCAN_USBBUS1, &m, &t), PCAN_ERROR_QRCVEMPTY);
    QCOMPARE(api.receiveQueue(PCAN_USBBUS1, &waiting, &lost), PCAN_ERROR_OK);
    QCOMPARE(waiting, 0u);
    QCOMPARE(lost, uint64_t(0)); // counted anew for each initialization
    QCOMPARE(api.getStatus(PCAN_USBBUS1), PCAN_ERROR_OK);
}

void TestStandIn::writeRefusalAndDropByControlCall() {
    auto node = bus.node();
    QCOMPARE(api.setWriteStatus(0x54, PCAN_ERROR_BUSOFF), PCAN_ERROR_ILLHW);
    // A drop rate is a fraction from 0 to 1; values on either side are refused.
    QCOMPARE(api.setDropRate(PCAN_USBBUS1, 1.5), PCAN_ERROR_ILLPARAMVAL);
    QCOMPARE(api.setDropRate(PCAN_USBBUS1, -0.1), PCAN_ERROR_ILLPARAMVAL);
    QCOMPARE(api.initialize(PCAN_USBBUS1, PCAN_BAUD_1M, 0, 0, 0), PCAN_ERROR_OK);
    TPCANMsg m = message(0x123, hexBytes("01"));
    vbus::Frame f;

    QCOMPARE(api.setWriteStatus(PCAN_USBBUS1, PCAN_ERROR_BUSOFF), PCAN_ERROR_OK);
    QCOMPARE(api.write(PCAN_USBBUS1, &m), PCAN_ERROR_BUSOFF);
    // The second write shows that the refusal lasts until it is taken back by setting the status
    // to OK.
    QCOMPARE(api.write(PCAN_USBBUS1, &m), PCAN_ERROR_BUSOFF);
    QCOMPARE(api.setWriteStatus(PCAN_USBBUS1, PCAN_ERROR_OK), PCAN_ERROR_OK);
    // Has its own identifier, so the first frame the node receives tells whether a refused 0x123
    // went out after all.
    TPCANMsg accepted = message(0x126, hexBytes("02"));
    QCOMPARE(api.write(PCAN_USBBUS1, &accepted), PCAN_ERROR_OK);
    QVERIFY(receiveOnNode(*node, f));
    QCOMPARE(f.id, 0x126u); // the refused ones never went out

    // Dropped frames count as written; received ones are lost too.
    QCOMPARE(api.setDropRate(PCAN_USBBUS1, 1.0), PCAN_ERROR_OK);
    QCOMPARE(api.write(PCAN_USBBUS1, &m), PCAN_ERROR_OK);
    QVERIFY(node->send(TestBus::frame(0x124, {})));
    TPCANTimestamp t;
    // Waits 300 ms for a frame that must not come. With rate 1.0 the loss is certain, so the
    // outcome does not hang on chance.
    QCOMPARE(readWaiting(PCAN_USBBUS1, m, t, 300), PCAN_ERROR_QRCVEMPTY);
    QCOMPARE(api.setDropRate(PCAN_USBBUS1, 0.0), PCAN_ERROR_OK);
    QCOMPARE(api.write(PCAN_USBBUS1, &accepted), PCAN_ERROR_OK);
    QVERIFY(receiveOnNode(*node, f));
    QCOMPARE(f.id, 0x126u); // not the dropped 0x123
    QVERIFY(node->send(TestBus::frame(0x125, {})));
    // 0x124 may still be on its way when the rate drops back to 0.
    do
        QCOMPARE(readWaiting(PCAN_USBBUS1, m, t), PCAN_ERROR_OK);
    while (m.ID == 0x124);
    // The rate is back at 0 here, so 0x125 has to arrive.
    QCOMPARE(m.ID, 0x125u);
}

void TestStandIn::uninitializeRefusalByControlCall() {
    QCOMPARE(api.setUninitializeStatus(0x54, PCAN_ERROR_ILLOPERATION), PCAN_ERROR_ILLHW);
    QCOMPARE(api.setUninitializeStatus(PCAN_USBBUS1, PCAN_ERROR_ILLOPERATION), PCAN_ERROR_OK);
    QCOMPARE(api.uninitialize(PCAN_USBBUS1), PCAN_ERROR_INITIALIZE); // nothing to refuse
    auto node = bus.node();
    QCOMPARE(api.initialize(PCAN_USBBUS1, PCAN_BAUD_1M, 0, 0, 0), PCAN_ERROR_OK);
    QCOMPARE(api.initialize(PCAN_USBBUS2, PCAN_BAUD_1M, 0, 0, 0), PCAN_ERROR_OK);
    QCOMPARE(api.uninitialize(PCAN_USBBUS1), PCAN_ERROR_ILLOPERATION);
    // Repeated to show that the refusal is not used up by the first attempt.
    QCOMPARE(api.uninitialize(PCAN_USBBUS1), PCAN_ERROR_ILLOPERATION);

    // Still open and on the bus; closing all closes the others and says why
    // this one is left.
    QCOMPARE(api.getStatus(PCAN_USBBUS1), PCAN_ERROR_OK);
    // One refusing channel must not keep the others open: the second channel is closed, and the
    // status returned is that of the first.
    QCOMPARE(api.uninitialize(PCAN_NONEBUS), PCAN_ERROR_ILLOPERATION);
    QCOMPARE(api.getStatus(PCAN_USBBUS2), PCAN_ERROR_INITIALIZE);
    TPCANMsg m = message(0x123, hexBytes("01"));
    // A refused close must leave traffic intact in both directions, so a frame is written here and
    // another received below.
    QCOMPARE(api.write(PCAN_USBBUS1, &m), PCAN_ERROR_OK);
    vbus::Frame f;
    QVERIFY(receiveOnNode(*node, f));
    QVERIFY(node->send(TestBus::frame(0x124, {})));
    TPCANTimestamp t;
    QCOMPARE(readWaiting(PCAN_USBBUS1, m, t), PCAN_ERROR_OK);
    QCOMPARE(m.ID, 0x124u);

    // With the refusal lifted, the same call closes the channel, which also shows that the failed
    // attempts left nothing half closed.
    QCOMPARE(api.setUninitializeStatus(PCAN_USBBUS1, PCAN_ERROR_OK), PCAN_ERROR_OK);
    QCOMPARE(api.uninitialize(PCAN_USBBUS1), PCAN_ERROR_OK);
    QCOMPARE(api.getStatus(PCAN_USBBUS1), PCAN_ERROR_INITIALIZE);
}

void TestStandIn::refusalsAndDropByEnvironment() {
    auto node = bus.node();
    // Set before initialization, which is when they are picked up. Hexadecimal and decimal are
    // both understood: 0x40000 is the bus-passive status, and 134217728 is 0x8000000, the
    // illegal-operation status.
    qputenv("AXELON_VBUS_WRITE_STATUS", "0x40000");
    qputenv("AXELON_VBUS_UNINITIALIZE_STATUS", "134217728");
    qputenv("AXELON_VBUS_DROP", "1");
    QCOMPARE(api.initialize(PCAN_USBBUS1, PCAN_BAUD_1M, 0, 0, 0), PCAN_ERROR_OK);
    TPCANMsg m = message(0x123, hexBytes("01"));
    QCOMPARE(api.write(PCAN_USBBUS1, &m), PCAN_ERROR_BUSPASSIVE);
    QVERIFY(node->send(TestBus::frame(0x124, {})));
    QCOMPARE(api.uninitialize(PCAN_USBBUS1), PCAN_ERROR_ILLOPERATION);
    // The control call overrides what the environment set, on a channel that is already open;
    // without it the channel could not be closed here.
    QCOMPARE(api.setUninitializeStatus(PCAN_USBBUS1, PCAN_ERROR_OK), PCAN_ERROR_OK);
    QCOMPARE(api.uninitialize(PCAN_USBBUS1), PCAN_ERROR_OK);

    // Zero stands for no refusal and no loss. Opening again reads the variables anew, so the
    // earlier values no longer apply.
    qputenv("AXELON_VBUS_WRITE_STATUS", "0");
    qputenv("AXELON_VBUS_UNINITIALIZE_STATUS", "0");
    qputenv("AXELON_VBUS_DROP", "0");
    QCOMPARE(api.initialize(PCAN_USBBUS1, PCAN_BAUD_1M, 0, 0, 0), PCAN_ERROR_OK);
    QCOMPARE(api.write(PCAN_USBBUS1, &m), PCAN_ERROR_OK);
    vbus::Frame f;
    QVERIFY(receiveOnNode(*node, f));
    QCOMPARE(api.uninitialize(PCAN_USBBUS1), PCAN_ERROR_OK);

    // Values that are no status or rate are ignored.
    qputenv("AXELON_VBUS_WRITE_STATUS", "busoff");
    // The three values are a word, a negative number and a rate above 1. Each is passed over
    // without failing the initialization, and the channel writes and closes normally.
    qputenv("AXELON_VBUS_UNINITIALIZE_STATUS", "-1");
    qputenv("AXELON_VBUS_DROP", "2");
    QCOMPARE(api.initialize(PCAN_USBBUS1, PCAN_BAUD_1M, 0, 0, 0), PCAN_ERROR_OK);
    QCOMPARE(api.write(PCAN_USBBUS1, &m), PCAN_ERROR_OK);
    QVERIFY(receiveOnNode(*node, f));
    QCOMPARE(api.uninitialize(PCAN_USBBUS1), PCAN_ERROR_OK);
}

// No widgets are involved, so a core application is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestStandIn)
#include "tst_standin.moc"
