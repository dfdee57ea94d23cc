/*
 * Runs one main window through a test by clicking its real buttons and reading the outcome through
 * the probe. connect() judges the link as soon as its click returns, while scan() and
 * clickForBox() run the event loop until the result shows or time is up. With a test node, scan()
 * also plays the motors: it waits for the request, then sends the replies. Without one, answers
 * can only come from the simulator. The message-box record and the write status are global, so the
 * destructor resets them for the next rig.
 */
#include "windowrig.h"

#include "motorcontrolpage.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace {

// A motor's own bytes, not the window's encoders: the scan request goes to
// 0x3FF and motor N answers on 0x780 + N with its identifier in byte 2.
constexpr uint kScanRequestId = 0x3FF;
constexpr uint kReplyBase = 0x780;
const char *const kScanReply = "02 10 00 5A 00 00 00 00";

} // namespace

WindowRig::WindowRig(Peer peer, Shown shown)
    : shell(std::make_unique<MainWindow>())
    , reader(std::make_unique<MainWindowProbe>(*shell)) {
    // Also drops what the window asked for while it was being built.
    MessageBoxes::clearRequests();
    if (peer == Peer::TestNode)
        node = bus.node("usb1");
    if (shown == Shown::Yes)
        shell->show();
}

WindowRig::~WindowRig() {
    MessageBoxes::closeAll();
    MessageBoxes::setQuestionAnswer(false);
    // The stand-in keeps a write fault per channel, past this window.
    TestBus::setWriteStatus(PCAN_USBBUS1, PCAN_ERROR_OK);
    closeWindow();
}

void WindowRig::closeWindow() {
    // The probe was built on the window, so it goes first. Calling this twice is harmless, as the
    // destructor does after a test's own call.
    reader.reset();
    shell.reset();
}

Ui::MotorControlPage *WindowRig::controlForm() const {
    return reader->motorControlPage()->ui.get();
}

bool WindowRig::startSim(const QList<int> &ids, const QStringList &extra) {
    QStringList list;
    for (int id : ids)
        list << QString::number(id);
    return sim.start(QStringList{"--ids", list.join(QLatin1Char(',')), "--status-hz", "0"} + extra);
}

bool WindowRig::connect() {
    ui()->btnConnect->click();
    return reader->canConnected();
}

bool WindowRig::scan(const QList<int> &ids) {
    ui()->btnScanId->click();
    if (node) {
        if (!awaitFrame(kScanRequestId))
            return false;
        for (int id : ids) {
            // Motor 5 answers on 0x780 | 5 = 0x785, with 05 in byte 2.
            QByteArray reply = hexBytes(kScanReply);
            reply[2] = char(id);
            node->send(TestBus::frame(kReplyBase | uint(id), reply));
        }
    }
    QList<int> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    QStringList expected;
    // Identifier 10 is expected as 0X0A, since toUpper() raises the x too.
    for (int id : std::as_const(sorted))
        expected << QStringLiteral("0X%1").arg(id, 2, 16, QLatin1Char('0')).toUpper();
    QComboBox *list = ui()->cbNodeId;
    return QTest::qWaitFor([&] {
        if (reader->scanning())
            return false;
        QStringList shown;
        for (int i = 0; i < list->count(); ++i)
            shown << list->itemText(i);
        // An empty `ids` waits only for the scan to end, whatever the list shows.
        return expected.isEmpty() || shown == expected;
    });
}

MessageBoxes::Request WindowRig::clickForBox(QAbstractButton *button, int timeoutMs) {
    // The count before the click is the index of the first request made after it.
    const qsizetype before = MessageBoxes::requests().size();
    const QList<QMessageBox *> open = MessageBoxes::openBoxes();
    button->click();
    if (!QTest::qWaitFor([&] { return MessageBoxes::requests().size() > before; }, timeoutMs))
        return {};
    for (QMessageBox *box : MessageBoxes::openBoxes()) {
        if (!open.contains(box))
            box->close();
    }
    return MessageBoxes::requests().at(before);
}

// Reads the node while the window's event loop runs; frames before the one
// awaited are dropped.
bool WindowRig::awaitFrame(uint canId, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        vbus::Frame f;
        while (node->read(f) == vbus::Node::ReadResult::Frame) {
            if (f.id == canId)
                return true;
        }
    }
    return false;
}
