// The words of the trace's "含义" column: a row per family of function codes,
// in both directions, and the frames that must mean nothing.
#include "framemeaning.h"

#include <QTest>

using FrameMeaning::Direction;
// Lets the enum be stored in a QVariant, which the direction column and its QFETCH rely on.
Q_DECLARE_METATYPE(Direction)

namespace {

QByteArray hex(const char *text) {
    return QByteArray::fromHex(text);
}

} // namespace

class TestFrameMeaning : public QObject {
    Q_OBJECT

private slots:
    void describe_data();
    void describe();
};

// Each row gives one frame and the exact text expected for it. Direction is part of the input
// because the same bytes can read differently: 02 22 2F 03 D5 1F is a write with S-curve when sent
// and a successful answer when received.
void TestFrameMeaning::describe_data() {
    QTest::addColumn<uint>("canId");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<Direction>("direction");
    QTest::addColumn<QString>("meaning");
    const Direction rx = Direction::Received;
    const Direction tx = Direction::Sent;
    const struct {
        const char *row;
        // Motor n is asked on 0x380 + n and answers on 0x780 + n, so 0x785 is motor 5. 0x181
        // occurs in both directions: received it is a status frame, sent it is a real-time
        // command.
        uint canId;
        // Hex without spaces. Most words are high byte first, but the 0x22 limits are low byte
        // first: 2F 03 is 0x032F, 815 units or 10.0016 rad/s. Advanced frame 3 packs two 12-bit
        // values into three bytes: FA 0C 80 holds 0xFA0 and 0xC80, shown as 4000 and 3200.
        const char *data;
        // A request identifier counts only when sent and a reply identifier only when received;
        // the rows near the end with the two swapped expect an empty text.
        Direction direction;
        // Values appear in physical units: 0x190 is 400, and 400 / 1000000 gives the kt of 0.0004.
        // In the status frame 1000, 100 and 200 become 1 A, 10 rad/s and 2 rad. For upgrade data
        // the group number takes its top byte from byte 0: 01, 02, 03 make 0x010203, which is
        // 66051.
        const char *meaning;
    } cases[] = {
        // parameter reads and their values
        {"kt read", 0x381, "015C000000000000", tx, "读取 kt 值"},
        {"kt reply", 0x781, "025C00000190", rx, "读取 kt 值 → 0.0004"},
        {"kt reply failed", 0x781, "035C", rx, "读取 kt 值 → 失败"},
        {"kt reply cut short", 0x781, "025C0000", rx, "读取 kt 值 → 数据长度错误"},
        {"max velocity write ack", 0x781, "02BE", rx, "最大转速 → 成功"},
        {"pole pairs", 0x785, "025807", rx, "读取极对数 → 7"},
        {"resistance", 0x781, "025D00002710", rx, "读取相电阻 → 1 Ω"},
        {"version", 0x781, "02190102000F0000", rx, "读取固件版本 → V1.2.0.15"},
        {"odd status", 0x781, "0748", rx, "使能电机 → 未知响应"},
        {"too short", 0x781, "02", rx, "应答 数据长度错误"},
        // commands
        {"enable", 0x381, "0148000000000000", tx, "使能电机"},
        {"enable ok", 0x781, "0248", rx, "使能电机 → 成功"},
        {"control mode", 0x381, "0124020000000000", tx, "切换控制模式 → 单位置环"},
        {"device id change", 0x381, "0110050000000000", tx, "修改设备ID → 0x05"},
        {"device id reply", 0x785, "021005", rx, "设备ID → 设备 0x05"},
        // limits
        {"speed/accel write", 0x381, "22222F03D51F0000", tx,
         "设置速度/加速度限幅 10.0016 rad/s / 100.003 rad/s²"},
        {"speed/accel S-curve", 0x381, "02222F03D51F0000", tx,
         "设置速度/加速度限幅 10.0016 rad/s / 100.003 rad/s²（S 曲线）"},
        {"speed/accel read reply", 0x781, "02222F03D51F", rx,
         "速度/加速度限幅 → 10.0016 rad/s / 100.003 rad/s²"},
        {"torque 12-bit read", 0x381, "0021000000000000", tx, "读取力矩限幅(12位)"},
        {"max velocity write", 0x381, "01BE000186A00000", tx, "设置最大转速 10 rad/s"},
        {"max velocity reply", 0x781, "02BE000186A0", rx, "最大转速 → 10 rad/s"},
        {"save limits", 0x381, "0125000000000000", tx, "保存限幅参数"},
        // PID: plain, saves, advanced frames
        {"current PID write", 0x381, "01B0002800050200", tx,
         "设置电流环 PID Kp=2.5 Ki=1.25 Kd=0.5"},
        {"current PID reply", 0x781, "02B0002800050200", rx, "电流环 PID → Kp=2.5 Ki=1.25 Kd=0.5"},
        {"velocity PID ack", 0x781, "02B8", rx, "速度环 PID → 成功"},
        {"save single position PID", 0x381, "01CB000000000000", tx, "保存单位置环 PID"},
        {"advanced frame 2 read", 0x381, "00B9000000000000", tx, "读取速度环高级 PID 2/3"},
        {"advanced frame 3 reply", 0x781, "02C20064FA0C8001", rx,
         "位置环高级 PID 3/3 → Out_fc=100 KiLmt=4000 OutLmt=3200 PidMode=1"},
        // services
        {"zero calibration", 0x381, "0132000003E80064", tx, "零位标定 上限 1000 下限 100"},
        {"zero calibration done", 0x781, "0232000003E80064", rx, "零位标定 → 上限 1000 下限 100"},
        {"sweep echo", 0x781, "0151", rx, "启动扫频 → 已确认"},
        // production calibration progress: byte 0 is the run's state
        {"calibration start", 0x381, "0134000000000000", tx, "生产标定"},
        {"calibration progress", 0x781, "0334020000000000", rx,
         "生产标定 → 标定进行中 · 硬件检测 · 无错误"},
        // bootloader
        {"jump to bootloader", 0x381, "01FF0000A55AC33C", tx, "跳转至 Bootloader"},
        {"upgrade data", 0x381, "01FD0203DDCCBBAA", tx, "升级数据 第 66051 组"},
        {"upgrade data reply", 0x781, "02FD000001020400", rx, "升级数据 → 下一组 66052"},
        // scan and broadcast query
        {"scan", 0x3FF, "00100000000000", tx, "扫描设备ID（广播）"},
        {"verification query", 0x3FF, "0010000000000000", tx, "查询设备连接（广播）"},
        // periodic frames and real-time control
        {"status frame", 0x181, "03E8006400C80000", rx,
         "状态帧 电流 1 A · 速度 10 rad/s · 位置 2 rad"},
        {"status frame short", 0x181, "01020AFF", rx, "状态帧 数据长度错误"},
        {"real-time command mode 3", 0x181, "0000800800000000", tx, "实时指令 PID三环"},
        {"real-time feedback", 0x501, "0000000000000019", rx,
         "实时反馈 位置 0 rad · 速度 0 rad/s · 力矩值 0 · 温度 25 °C"},
        {"mode mismatch", 0x401, "FF00FF0000000000", rx, "实时反馈 控制模式不匹配"},
        // nothing the protocol names
        {"unknown function code", 0x781, "0277", rx, ""},
        {"reply id sent by us", 0x781, "0248", tx, ""},
        {"request id heard", 0x381, "0148000000000000", rx, ""},
        {"foreign id", 0x123, "0102", rx, ""},
    };
    // All rows of the table are plain 11-bit data frames, hence the two false flags. The texts are
    // UTF-8 literals and are converted explicitly.
    for (const auto &c : cases)
        QTest::newRow(c.row) << c.canId << false << false << hex(c.data) << c.direction
                             << QString::fromUtf8(c.meaning);
    // A frame no motor sends means nothing, whatever its identifier and bytes.
    QTest::newRow("29-bit reply id")
        << 0x781u << true << false << hex("025C00000190") << rx << QString();
    // A remote frame carries no data, so without a look at its flag it would read as an answer
    // that is too short.
    QTest::newRow("remote on reply id")
        << 0x781u << false << true << QByteArray() << rx << QString();
}

void TestFrameMeaning::describe() {
    QFETCH(uint, canId);
    QFETCH(bool, extended);
    QFETCH(bool, remote);
    QFETCH(QByteArray, data);
    QFETCH(Direction, direction);
    QFETCH(QString, meaning);
    // The whole text is compared, so spacing, arrows and the number of digits are part of what is
    // fixed here.
    QCOMPARE(FrameMeaning::describe(canId, extended, remote, data, direction), meaning);
}

// No application object is created; the function under test is called directly and needs no event
// loop.
QTEST_APPLESS_MAIN(TestFrameMeaning)
#include "tst_framemeaning.moc"
