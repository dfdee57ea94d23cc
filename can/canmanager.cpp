/*
 * Drives a CAN adapter through the PCAN-Basic library, which is loaded at run time and called
 * through function pointers. The constructor tries the candidate files, and connectDevice() tries
 * them again if none was loaded, then opens a single channel and sets up a receive notification in
 * the platform's own way. That notification only announces waiting records; readFrame() fetches
 * one per call and passes it on by signals. The channel has to be closed before the library is
 * unloaded, because the function pointers go with the library.
 */
#include "canmanager.h"
#include "librarysearch.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#ifdef Q_OS_WIN
#include <QWinEventNotifier>
#include <windows.h>
#else
#include <QSocketNotifier>
#endif

#include <cstring>

// The manager's debug lines; off by default like every component's.
Q_LOGGING_CATEGORY(lcCan, "axelon.can", QtInfoMsg)

TPCANMsg toPcanMessage(uint canId, bool extended, const QByteArray &data) {
    TPCANMsg message;
    std::memset(&message, 0, sizeof message);
    message.ID = canId;
    message.MSGTYPE = extended ? PCAN_MESSAGE_EXTENDED : PCAN_MESSAGE_STANDARD;
    // A classic CAN frame holds 8 bytes, so longer data is cut: 12 bytes give a length of 8 and
    // the last four are not sent.
    message.LEN = uint8_t(qMin<qsizetype>(data.size(), 8));
    std::memcpy(message.DATA, data.constData(), message.LEN);
    return message;
}

QByteArray pcanMessageData(const TPCANMsg &message) {
    // A misbehaving library may report more than the record holds.
    const int length = qMin<int>(message.LEN, sizeof message.DATA);
    return QByteArray(reinterpret_cast<const char *>(message.DATA), length);
}

// The millisecond counter is 32 bits wide and millis_overflow counts its wraps. The ull factors
// keep the sum in 64 bits: one wrap, 5 ms and 250 us give 4,294,967,301,250.
quint64 timestampMicros(const TPCANTimestamp &timestamp) {
    return timestamp.micros + 1000ull * timestamp.millis +
           0x100000000ull * 1000ull * timestamp.millis_overflow;
}

// The status and error bits win over the others: such a record is no frame
// of the bus, whatever else its type says.
CanFrame canFrameOf(const TPCANMsg &message, const TPCANTimestamp &timestamp) {
    CanFrame frame;
    frame.canId = message.ID;
    frame.extended = message.MSGTYPE & PCAN_MESSAGE_EXTENDED;
    if (message.MSGTYPE & PCAN_MESSAGE_STATUS)
        frame.kind = CanFrame::Kind::Status;
    else if (message.MSGTYPE & PCAN_MESSAGE_ERRFRAME)
        frame.kind = CanFrame::Kind::Error;
    else if (message.MSGTYPE & PCAN_MESSAGE_RTR)
        frame.kind = CanFrame::Kind::Remote;
    // The length code is kept as reported, even above 8, while the data is limited to what the
    // record holds.
    frame.dlc = message.LEN;
    frame.data = pcanMessageData(message);
    frame.timestampUs = timestampMicros(timestamp);
    return frame;
}

CanManager::CanManager(QObject *parent)
    : CanManager(QCoreApplication::applicationDirPath(), parent) {}

CanManager::CanManager(const QString &appDir, QObject *parent)
    : CanLink(parent)
    , searchDir(appDir) {
    // A failure here is not reported as an error, since connectDevice() tries again.
    loadLibrary();
}

CanManager::~CanManager() {
    // Closing the channel needs the library's functions, so it comes before the unload.
    if (channelOpen)
        disconnectDevice();
    unloadLibrary();
}

bool CanManager::isLibraryLoaded() const {
    return library.isLoaded() && fnInitialize;
}

QStringList CanManager::librarySearchList() const {
    return adapterLibraryCandidates(searchDir);
}

bool CanManager::loadLibrary() {
    if (isLibraryLoaded())
        return true;
    const QString bareName = adapterLibraryBareName();
    for (const QString &candidate : adapterLibraryCandidates(searchDir)) {
        // The bare name is left to the system loader's own search, so a check for a file of that
        // name would wrongly rule it out.
        if (candidate != bareName && !QFileInfo::exists(candidate))
            continue;
        if (tryCandidate(candidate)) {
            dllPath = candidate;
            emit statusChanged(tr("DLL 加载成功: %1").arg(candidate));
            return true;
        }
    }
    return false;
}

// A file that loads but lacks a required function is given up again, so that the next candidate
// starts with no load held and no pointer set.
bool CanManager::tryCandidate(const QString &candidate) {
    unloadLibrary();
    if (loadFile(candidate) && resolveFunctions())
        return true;
    unloadLibrary();
    return false;
}

bool CanManager::loadLibraryFrom(const QString &path) {
    // The open channel belongs to the library about to be unloaded.
    if (channelOpen && !disconnectDevice())
        return false;
    // The previous library is given up before the new one is tried, so a failure from here on
    // leaves none loaded.
    unloadLibrary();
    if (!loadFile(path)) {
        emit errorOccurred(tr("加载失败: %1").arg(library.errorString()));
        return false;
    }
    if (!resolveFunctions()) {
        unloadLibrary();
        return false;
    }
    dllPath = path;
    return true;
}

namespace {

// QLibrary shares one handle among the instances that load the same file, but
// an unload() by one of them can unmap it under the others. Count our own
// loads per file and unload only the last one.
QHash<QString, int> &loadCounts() {
    static QHash<QString, int> counts;
    return counts;
}

} // namespace

bool CanManager::loadFile(const QString &path) {
    library.setFileName(path);
    if (!library.load())
        return false;
    // unloadLibrary() looks the count up under the same fileName(). The name must therefore not
    // change while a load is held, which is why callers run unloadLibrary() before loadFile().
    ++loadCounts()[library.fileName()];
    holdsLoad = true;
    return true;
}

template <typename Fn> static Fn bind(QLibrary &library, const char *name) {
    return reinterpret_cast<Fn>(library.resolve(name));
}

bool CanManager::resolveFunctions() {
    fnInitialize = bind<PcanInitializeFn>(library, "CAN_Initialize");
    fnUninitialize = bind<PcanUninitializeFn>(library, "CAN_Uninitialize");
    fnReset = bind<PcanResetFn>(library, "CAN_Reset");
    fnGetStatus = bind<PcanGetStatusFn>(library, "CAN_GetStatus");
    fnRead = bind<PcanReadFn>(library, "CAN_Read");
    fnWrite = bind<PcanWriteFn>(library, "CAN_Write");
    fnGetErrorText = bind<PcanGetErrorTextFn>(library, "CAN_GetErrorText");
    fnSetValue = bind<PcanSetValueFn>(library, "CAN_SetValue");
    fnGetValue = bind<PcanGetValueFn>(library, "CAN_GetValue");
    // Only these five are required. The others may stay null, and the methods that use them check
    // for that first.
    return fnInitialize && fnUninitialize && fnRead && fnWrite && fnGetErrorText;
}

void CanManager::unloadLibrary() {
    // The flag makes repeated calls harmless: only the first lowers the count. With two managers
    // on one file the first goes from 2 to 1 and leaves it mapped, and the second reaches 0 and
    // unloads it.
    if (holdsLoad) {
        holdsLoad = false;
        auto count = loadCounts().find(library.fileName());
        if (--*count == 0) {
            loadCounts().erase(count);
            library.unload();
        }
    }
    // These point into code that may now be unmapped. A null fnInitialize also makes
    // isLibraryLoaded() false by itself.
    fnInitialize = nullptr;
    fnUninitialize = nullptr;
    fnReset = nullptr;
    fnGetStatus = nullptr;
    fnRead = nullptr;
    fnWrite = nullptr;
    fnGetErrorText = nullptr;
    fnSetValue = nullptr;
    fnGetValue = nullptr;
}

QString CanManager::errorText(TPCANStatus status) const {
    if (!fnGetErrorText)
        return tr("(未知)");
    char buffer[PCAN_ERROR_TEXT_SIZE + 1] = {};
    fnGetErrorText(status, PCAN_LANGUAGE_ENGLISH, buffer);
    // The extra byte terminates a text that fills the whole buffer.
    return QString::fromLocal8Bit(buffer, qstrnlen(buffer, PCAN_ERROR_TEXT_SIZE));
}

bool CanManager::connectDevice(TPCANHandle channel, TPCANBaudrate baudrate) {
    if (!isLibraryLoaded() && !loadLibrary()) {
        emit errorOccurred(tr("PCANBasic.dll 加载失败，无法连接。\n请安装 PCAN-Basic 驱动或将 DLL "
                              "放到程序目录。"));
        return false;
    }
    if (channelOpen) {
        emit errorOccurred(tr("请先断开当前连接。"));
        return false;
    }
    const TPCANStatus status = fnInitialize(channel, baudrate, 0, 0, 0);
    if (status != PCAN_ERROR_OK) {
        emit errorOccurred(tr("连接失败: ") + errorText(status));
        return false;
    }
    // The channel is stored before watchReceiveEvent(), which passes it to the library, and the
    // state is complete before the signals run any slots.
    this->channel = channel;
    this->baudrate = baudrate;
    channelOpen = true;
    watchReceiveEvent();
    emit connected(channel, baudrate);
    emit statusChanged(tr("已连接 — 通道 0x%1").arg(channel, 2, 16, QLatin1Char('0')).toUpper());
    return true;
}

bool CanManager::disconnectDevice() {
    if (!channelOpen)
        return false;
    // The event belongs to the channel: stop watching it before it goes.
    unwatchReceiveEvent();
    const TPCANStatus status = fnUninitialize(channel);
    if (status != PCAN_ERROR_OK) {
        // The channel is still open after a failed close, so its notification is put back and
        // frames keep being announced.
        watchReceiveEvent();
        emit errorOccurred(tr("断开失败: ") + errorText(status));
        return false;
    }
    // Cleared before the signals, so that a slot of disconnected() can already connect again.
    channelOpen = false;
    emit disconnected();
    emit statusChanged(tr("已断开"));
    return true;
}

bool CanManager::sendFrame(uint canId, bool extended, const QByteArray &data) {
    if (!channelOpen) {
        qCDebug(lcCan).noquote() << "CAN未连接，无法发送";
        return false;
    }
    TPCANMsg message = toPcanMessage(canId, extended, data);
    const TPCANStatus status = fnWrite(channel, &message);
    if (status != PCAN_ERROR_OK) {
        emit errorOccurred(tr("发送失败: ") + errorText(status));
        return false;
    }
    // Reports the bytes from the message and not the caller's, so listeners see data as it was cut
    // to 8 bytes.
    emit frameWritten(canId, extended, pcanMessageData(message));
    return true;
}

// Returns true for every kind of record but hands over only identifier and data. A caller that
// must tell kinds apart needs the other overload.
bool CanManager::readFrame(uint &canId, QByteArray &data) {
    CanFrame frame;
    if (!readFrame(frame))
        return false;
    canId = frame.canId;
    data = frame.data;
    return true;
}

bool CanManager::readFrame(CanFrame &frame) {
    if (!channelOpen || !fnRead)
        return false;
    TPCANMsg message;
    TPCANTimestamp timestamp;
    std::memset(&message, 0, sizeof message);
    std::memset(&timestamp, 0, sizeof timestamp);
    const TPCANStatus status = fnRead(channel, &message, &timestamp);
    if (status != PCAN_ERROR_OK) {
        // Anything but an empty queue says something about the bus or the
        // adapter, and is said; the queue counts as drained for now.
        if (status != PCAN_ERROR_QRCVEMPTY)
            emit busStatusReported(status);
        return false;
    }
    frame = canFrameOf(message, timestamp);
    // Every record goes out here, status and error records included; frameReceived follows only
    // for those that isStandardData() accepts.
    emit frameRead(frame);
    if (frame.isStandardData())
        emit frameReceived(frame.canId, frame.data);
    return true;
}

// Empty without an open channel or when the library lacks the function. Otherwise the number is
// passed on as it is, failures included.
std::optional<TPCANStatus> CanManager::channelStatus() const {
    if (!channelOpen || !fnGetStatus)
        return std::nullopt;
    return fnGetStatus(channel);
}

// Without a channel or the function, a PCAN error code is returned in the library's place, so
// callers handle one kind of result.
TPCANStatus CanManager::resetChannel() {
    if (!channelOpen)
        return PCAN_ERROR_INITIALIZE;
    if (!fnReset)
        return PCAN_ERROR_ILLOPERATION;
    const TPCANStatus status = fnReset(channel);
    qCDebug(lcCan).noquote() << "CAN_Reset:" << errorText(status);
    return status;
}

#ifdef Q_OS_WIN

// The library sets an event of ours whenever a frame arrives.
void CanManager::watchReceiveEvent() {
    // An auto-reset event, initially unset: a wait that it satisfies also resets it.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event)
        return;
    if (!fnSetValue ||
        fnSetValue(channel, PCAN_RECEIVE_EVENT, &event, sizeof event) != PCAN_ERROR_OK) {
        // Without the event the channel stays open, but framesWaiting is not emitted and
        // readFrame() has to be called unprompted.
        CloseHandle(event);
        return;
    }
    receiveEventHandle = event;
    receiveEvent = new QWinEventNotifier(event, this);
    connect(receiveEvent, &QWinEventNotifier::activated, this, &CanManager::framesWaiting);
}

void CanManager::unwatchReceiveEvent() {
    if (!receiveEvent)
        return;
    delete receiveEvent;
    receiveEvent = nullptr;
    HANDLE none = nullptr;
    // The library is told to drop the event before the handle is closed, so it cannot signal a
    // closed one. fnSetValue is set here, as the notifier exists only after a successful call to
    // it.
    fnSetValue(channel, PCAN_RECEIVE_EVENT, &none, sizeof none);
    CloseHandle(receiveEventHandle);
    receiveEventHandle = nullptr;
}

#else

// The library hands out a descriptor that is readable while frames wait.
void CanManager::watchReceiveEvent() {
    uint32_t descriptor = 0;
    if (!fnGetValue ||
        fnGetValue(channel, PCAN_RECEIVE_EVENT, &descriptor, sizeof descriptor) != PCAN_ERROR_OK)
        return;
    // The descriptor stays the library's own: unwatchReceiveEvent() deletes the notifier and does
    // not close it.
    receiveEvent = new QSocketNotifier(qintptr(descriptor), QSocketNotifier::Read, this);
    connect(receiveEvent, &QSocketNotifier::activated, this, &CanManager::framesWaiting);
}

void CanManager::unwatchReceiveEvent() {
    delete receiveEvent;
    receiveEvent = nullptr;
}

#endif

// Acts on the current notifier only and is not remembered: after a reconnect the new notifier
// starts enabled.
void CanManager::setReceiveEventEnabled(bool enabled) {
    if (receiveEvent)
        receiveEvent->setEnabled(enabled);
}

bool CanManager::setBaudrate(TPCANBaudrate baudrate) {
    if (!channelOpen) {
        this->baudrate = baudrate;
        return true;
    }
    const TPCANHandle openChannel = channel;
    // The rate is given when a channel is initialized, so an open one is closed and opened again,
    // and listeners see disconnected() and then connected(). If closing fails, the old connection
    // stays; if opening fails, none is left.
    return disconnectDevice() && connectDevice(openChannel, baudrate);
}
