// A client nobody here wrote: python-can's pcan interface, run by Debian's
// Python, exchanging frames through the stand-in with a node of this test.
#include "testbus.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <vector>

class TestPythonCan : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void framesBothWays();

private:
    void startScript();

    TestBus bus;
    QProcess python;
};

// When this function fails, Qt Test skips the remaining test functions, so a missing interpreter
// or module is reported once, by name.
void TestPythonCan::initTestCase() {
    QVERIFY2(QFileInfo::exists("/usr/bin/python3"), "Debian's python3 is missing");
    QVERIFY2(QProcess::execute("/usr/bin/python3", {"-c", "import can"}) == 0,
             "python3-can is not installed for /usr/bin/python3");
}

// The sanitizer build's library needs the ASan runtime loaded first.
void TestPythonCan::startScript() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_LIBRARY_PATH", QFileInfo(TestBus::standInPath()).absolutePath());
    const QString asanRuntime = QStringLiteral(AXELON_ASAN_RUNTIME);
    if (!asanRuntime.isEmpty()) {
        env.insert("LD_PRELOAD", asanRuntime);
        // Leak reports would make the child exit with an error, and the interpreter keeps memory
        // of its own until exit.
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
    }
    python.setProcessEnvironment(env);
    python.start("/usr/bin/python3", {QStringLiteral(PCAN_INTEROP_SCRIPT)});
}

void TestPythonCan::framesBothWays() {
    auto node = bus.node("usb1", 1000000);
    startScript();
    QVERIFY(python.waitForStarted());
    while (!python.canReadLine())
        QVERIFY2(python.waitForReadyRead(20000), qPrintable(python.readAllStandardError()));
    QCOMPARE(python.readLine().trimmed(), QByteArray("ready"));

    std::vector<vbus::Frame> sent = {
        TestBus::frame(0x123, hexBytes("01 02 03")),
        TestBus::frame(0x000, {}),
        TestBus::frame(0x781, hexBytes("01 48 00 00 ff fe fd 80")),
        TestBus::frame(0x1ABCDEF0, hexBytes("aa 55"), 0x02),
    };
    // These 200 frames share one identifier and differ only in the number copied into their data,
    // so a lost or reordered reply shows up as a wrong payload.
    for (uint32_t i = 0; i < 200; ++i) {
        vbus::Frame f = TestBus::frame(0x400, hexBytes("00 00 00 00"));
        std::memcpy(f.data, &i, sizeof i);
        sent.push_back(f);
    }
    // The whole burst is sent before the first reply is read, so queues on both sides have to hold
    // frames for a while.
    for (const vbus::Frame &f : sent)
        QVERIFY(node->send(f));
    for (const vbus::Frame &f : sent) {
        vbus::Frame reply;
        QVERIFY2(TestBus::receive(*node, reply, 10000), qPrintable(python.readAllStandardError()));
        QByteArray reversed = TestBus::payload(f);
        std::reverse(reversed.begin(), reversed.end());
        // The script answers with the identifier plus one and the bytes reversed: 0x123 with 01 02
        // 03 comes back as 0x124 with 03 02 01.
        QCOMPARE(reply.id, f.id + 1);
        QCOMPARE(reply.type, f.type);
        QCOMPARE(TestBus::payload(reply), reversed);
    }

    // This frame tells the script to end, so it must follow the last expected reply.
    QVERIFY(node->send(TestBus::frame(0x7FF, {})));
    QVERIFY(python.waitForFinished(10000));
    // Reading empties the process's buffer, so the text is kept for both checks below.
    const QByteArray errors = python.readAllStandardError();
    QVERIFY2(python.exitCode() == 0, errors.constData());
    QCOMPARE(python.readAllStandardOutput().trimmed(), QByteArray("done"));
    QVERIFY2(!errors.contains("Minimum version"), errors.constData()); // API version accepted
}

QTEST_GUILESS_MAIN(TestPythonCan)
#include "tst_pythoncan.moc"
