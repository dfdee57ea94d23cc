// The configuration document and its frames, as pure functions: the JSON
// round trip, every refusal naming its key, the differences, and the raw
// words each group reads and writes on the wire.
#include "advancedpidcodec.h"
#include "configframes.h"
#include "motorconfig.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// Groups that are not set here, such as slidingMode, torqueLimit and positionLoop, keep what
// blank() gave them, and the tests rely on them being present. Several words sit at a limit so
// that a narrowed type shows up.
MotorConfig sample() {
    MotorConfig c = MotorConfig::blank();
    c.node = 3;
    c.readAt = QDateTime(QDate(2026, 12, 20), QTime(23, 1, 2, 345), Qt::UTC);
    c.toolVersion = QStringLiteral("axelon 1.0.0");
    c.setRaw(QStringLiteral("version"), {1, 2, 0, 15});
    c.setRaw(QStringLiteral("basic"), {7, 100000, 3500, 400, 9000});
    // The three gains have different scales: 40 / 16 = 2.5, 5 / 4 = 1.25 and 512 / 1024 = 0.5, so
    // one scale used for another gives a wrong value.
    c.setRaw(QStringLiteral("currentLoop"), {40, 5, 512});
    c.setRaw(QStringLiteral("velocityLoop"), {160, 2, 204, 100, 0, 7, 100, 10, 4095, 1});
    c.setRaw(QStringLiteral("speedAccelLimit"), {815, 8149});
    // The largest 32-bit word: it overflows int, and a float would round it to 4294967296.
    c.setRaw(QStringLiteral("maxVelocity"), {4294967295u});
    c.setRaw(QStringLiteral("variablePid"), {10, 200, 1000});
    return c;
}

QJsonObject sampleJson() {
    return sample().toJson();
}

// `json` with the value at the dotted `path` replaced (or removed when
// `value` is undefined).
QByteArray edited(const QString &path, const QJsonValue &value) {
    const QStringList keys = path.split(QLatin1Char('.'));
    // QJsonObject hands out nested objects as copies, so a change deep down is lost unless every
    // level is put back into its parent. The recursion does that on its way out; for
    // groups.currentLoop.Kp.raw it descends through indexes 0 to 2 and edits at 3. It is a
    // std::function because a lambda held in auto cannot name itself.
    std::function<QJsonObject(QJsonObject, int)> at = [&](QJsonObject o, int i) {
        if (i == keys.size() - 1) {
            if (value.isUndefined())
                o.remove(keys.at(i));
            else
                o.insert(keys.at(i), value);
        } else {
            // A key that is absent on the way down reads as an empty object, so the path is
            // created instead of the edit being dropped.
            o.insert(keys.at(i), at(o.value(keys.at(i)).toObject(), i + 1));
        }
        return o;
    };
    return QJsonDocument(at(sampleJson(), 0)).toJson();
}

} // namespace

// Qt Test runs the private slots in order of declaration, once per row where a slot of the same
// name ending in _data exists. Nothing here needs a bus: documents and frames are plain values.
class TestMotorConfig : public QObject {
    Q_OBJECT

private slots:
    void roundTripKeepsEveryWordAndValue() {
        const MotorConfig c = sample();
        QString error;
        const auto back = MotorConfig::fromJson(c.toText(), &error);
        QVERIFY2(back, qPrintable(error));
        // Equal JSON does not prove equal fields, since a part lost in writing would be missing
        // from both sides. The next two checks therefore look at the parsed values themselves.
        QCOMPARE(back->toJson(), c.toJson());
        QCOMPARE(back->readAt, c.readAt);
        QCOMPARE(back->raws(QStringLiteral("maxVelocity")), QList<quint64>{4294967295u});
        const QJsonObject root = c.toJson();
        QCOMPARE(root.value(QLatin1String("format")).toString(), "axelon-motor-config");
        QCOMPARE(root.value(QLatin1String("version")).toInt(), 1);
        const QJsonObject kp = root.value(QLatin1String("groups"))
                                   .toObject()
                                   .value(QLatin1String("currentLoop"))
                                   .toObject()
                                   .value(QLatin1String("Kp"))
                                   .toObject();
        QCOMPARE(kp.value(QLatin1String("raw")).toInt(), 40);
        QCOMPARE(kp.value(QLatin1String("value")).toDouble(), 2.5);
    }

    // Groups kept for the record may be missing, whereas a missing writable group is refused, as
    // the slidingMode row below shows.
    void recordGroupsAndMetadataMayBeLeftOut() {
        QJsonObject root = sampleJson();
        QJsonObject groups = root.value(QLatin1String("groups")).toObject();
        for (const char *g : {"version", "product", "basic"})
            groups.remove(QLatin1String(g));
        root.insert(QStringLiteral("groups"), groups);
        for (const char *k : {"node", "readAt", "tool"})
            root.remove(QLatin1String(k));
        QString error;
        const auto c = MotorConfig::fromJson(QJsonDocument(root).toJson(), &error);
        QVERIFY2(c, qPrintable(error));
        QVERIFY(!c->group(QStringLiteral("basic")));
        QCOMPARE(c->raws(QStringLiteral("variablePid")), (QList<quint64>{10, 200, 1000}));
    }

    void refusalNamesItsKey_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("names");
        // An undefined value tells edited() to remove the key, unlike null, which would leave it
        // there with the wrong type.
        const QJsonValue gone(QJsonValue::Undefined);
        QTest::newRow("syntax") << QByteArray("{\n  \"format\": \"axelon-motor-config\",\n  x\n}")
                                << "第 3 行";
        QTest::newRow("not an object") << QByteArray("[1, 2]") << "JSON 对象";
        QTest::newRow("unknown root key") << edited("colour", "red") << "colour: 未知的键";
        QTest::newRow("wrong format") << edited("format", "other") << "format:";
        QTest::newRow("no format") << edited("format", gone) << "format: 缺少此项";
        QTest::newRow("later version") << edited("version", 2) << "version: 不支持的版本 2";
        QTest::newRow("version text") << edited("version", "1") << "version: 类型错误";
        QTest::newRow("node out of range") << edited("node", 300) << "node: 超出范围";
        QTest::newRow("readAt bad") << edited("readAt", "yesterday") << "readAt: 时间格式错误";
        QTest::newRow("tool number") << edited("tool", 5) << "tool: 类型错误";
        QTest::newRow("no groups") << edited("groups", gone) << "groups: 缺少此项";
        QTest::newRow("unknown group")
            << edited("groups.turbo", QJsonObject()) << "groups.turbo: 未知的键";
        QTest::newRow("missing writable group")
            << edited("groups.slidingMode", gone) << "groups.slidingMode: 缺少此项";
        QTest::newRow("group not object")
            << edited("groups.torqueLimit", 5) << "groups.torqueLimit: 类型错误";
        QTest::newRow("unknown field") << edited("groups.torqueLimit.peak", QJsonObject())
                                       << "groups.torqueLimit.peak: 未知的键";
        QTest::newRow("missing field") << edited("groups.velocityLoop.PidMode", gone)
                                       << "groups.velocityLoop.PidMode: 缺少此项";
        QTest::newRow("missing raw")
            << edited("groups.currentLoop.Kp.raw", gone) << "groups.currentLoop.Kp.raw: 缺少此项";
        QTest::newRow("raw as text")
            << edited("groups.currentLoop.Kp.raw", "40") << "groups.currentLoop.Kp.raw: 类型错误";
        QTest::newRow("raw fraction")
            << edited("groups.currentLoop.Kp.raw", 40.5) << "groups.currentLoop.Kp.raw: 类型错误";
        // Converted to unsigned first, -1 would become a huge number or wrap into a legal word; it
        // is reported as a range error.
        QTest::newRow("raw negative")
            << edited("groups.torqueLimit.vs.raw", -1) << "groups.torqueLimit.vs.raw: 超出范围";
        // 4096 needs a thirteenth bit. The field is refused by its own width, although the number
        // would fit a 16-bit word.
        QTest::newRow("12-bit limit past its bits")
            << edited("groups.positionLoop.KiLmt.raw", 4096)
            << "groups.positionLoop.KiLmt.raw: 超出范围 0…4095";
        // raw is what goes to the motor, so an edit of value alone is refused, not dropped in
        // silence: 3.0 belongs to raw 48, and raw still says 40.
        QTest::newRow("value edited, raw not") << edited("groups.currentLoop.Kp.value", 3.0)
                                               << "groups.currentLoop.Kp.value: 与 raw 不符";
        QTest::newRow("value as text") << edited("groups.currentLoop.Kp.value", "2.5")
                                       << "groups.currentLoop.Kp.value: 类型错误";
        QTest::newRow("unit changed")
            << edited("groups.maxVelocity.vmax.unit", "rpm") << "groups.maxVelocity.vmax.unit:";
        QTest::newRow("unknown key in field")
            << edited("groups.maxVelocity.vmax.min", 0) << "groups.maxVelocity.vmax.min: 未知的键";
        QTest::newRow("record group checked when there")
            << edited("groups.basic.kt.raw", "x") << "groups.basic.kt.raw: 类型错误";
    }

    void refusalNamesItsKey() {
        QFETCH(QByteArray, text);
        QFETCH(QString, names);
        QString error;
        QVERIFY(!MotorConfig::fromJson(text, &error));
        QVERIFY2(error.contains(names), qPrintable(error));
    }

    void valueWithinHalfAStepOfRawIsTaken() {
        // A hand-rounded physical value (10.0016 for raw 815) is what raw says.
        QString error;
        // One step of this word is about 10.0016 / 815 = 0.0123 rad/s, and the edited value is off
        // by less than 0.0001. Compare the refused Kp of 3.0, which lies eight steps from raw 40.
        QVERIFY2(
            MotorConfig::fromJson(edited("groups.speedAccelLimit.velocity.value", 10.0016), &error),
            qPrintable(error));
    }

    void diffListsWritableValuesOnly() {
        const MotorConfig motor = sample();
        MotorConfig file = sample();
        // version and basic are not writable, so even with other words in them the two documents
        // count as equal.
        file.setRaw(QStringLiteral("version"), {9, 9, 9, 9});
        file.setRaw(QStringLiteral("basic"), {8}, 0);
        QVERIFY(MotorConfig::diff(motor, file).isEmpty());
        file.setRaw(QStringLiteral("currentLoop"), {48}, 0);
        file.setRaw(QStringLiteral("velocityLoop"), {0}, 9);
        file.setRaw(QStringLiteral("maxVelocity"), {3141590});
        const QList<ConfigDiff> d = MotorConfig::diff(motor, file);
        // The differences come in document order: Kp, then PidMode, then the maximum velocity,
        // whose word is 3141590 / 10000 = 314.159.
        QCOMPARE(d.size(), 3);
        QCOMPARE(d.at(0).group, "currentLoop");
        QCOMPARE(d.at(0).field, "Kp");
        QCOMPARE(d.at(0).motorValue, "2.5 (raw 40)");
        QCOMPARE(d.at(0).fileValue, "3 (raw 48)");
        QCOMPARE(d.at(1).field, "PidMode");
        QCOMPARE(d.at(2).fileValue, "314.159 rad/s (raw 3141590)");
        // A group the file leaves out is not compared; one the motor lacks differs.
        MotorConfig partial = file;
        partial.groups.removeIf([](const ConfigGroup &g) { return g.name == "currentLoop"; });
        QCOMPARE(MotorConfig::diff(motor, partial).size(), 2);
        MotorConfig unread = motor;
        // slidingMode has two fields, and both are listed with a dash in place of the motor's
        // value, although the file's words are the blank ones. Otherwise a group that could not be
        // read would pass as equal.
        unread.groups.removeIf([](const ConfigGroup &g) { return g.name == "slidingMode"; });
        const QList<ConfigDiff> all = MotorConfig::diff(unread, motor);
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.at(0).motorValue, "—");
    }

    void wellFormedNamesTheGroup() {
        MotorConfig c = sample();
        QString why;
        QVERIFY(c.wellFormed(&why));
        c.groups[3].fields.removeLast();
        QVERIFY(!c.wellFormed(&why));
        QVERIFY2(why.contains(c.groups[3].name), qPrintable(why));
        c = sample();
        // Written straight into the field, since setRaw() refuses words that are too wide.
        // wellFormed() has to catch documents changed in this way.
        c.groups[7].fields[0].raw = 0x10000; // past a 16-bit word
        QVERIFY(!c.wellFormed(&why));
    }

    void setRawRefusesWordsPastTheirPlace() {
        MotorConfig c = MotorConfig::blank();
        // The third word has 15 bits, so 0x7FFF is its largest value.
        QVERIFY(!c.setRaw(QStringLiteral("variablePid"), {0, 0, 0x8000}));
        QVERIFY(!c.setRaw(QStringLiteral("currentLoop"), {1, 2, 3, 4}));
        QVERIFY(!c.setRaw(QStringLiteral("nothing"), {1}));
        QCOMPARE(c.raws(QStringLiteral("variablePid")), (QList<quint64>{0, 0, 0}));
    }

    void readFrames_data() {
        QTest::addColumn<int>("func");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QList<quint64>>("words");
        using W = QList<quint64>;
        QTest::newRow("version") << 0x19 << QByteArray::fromHex("0019000000000000")
                                 << QByteArray::fromHex("021901020010") +
                                        QByteArray::fromHex("0000")
                                 << W{1, 2, 0, 16};
        QTest::newRow("pole pairs as type 01") << 0x58 << QByteArray::fromHex("0158000000000000")
                                               << QByteArray::fromHex("025807") << W{7};
        QTest::newRow("kt 32-bit BE") << 0x5C << QByteArray::fromHex("015C000000000000")
                                      << QByteArray::fromHex("025C00000190") << W{400};
        QTest::newRow("current PID") << 0xB0 << QByteArray::fromHex("00B0000000000000")
                                     << QByteArray::fromHex("02B0002800050200") << W{40, 5, 512};
        // The torque limits are low byte first, unlike the PID gains above: 00 08 is 0x0800 =
        // 2048. Read high byte first it would be 8.
        QTest::newRow("torque LE") << 0x21 << QByteArray::fromHex("0021000000000000")
                                   << QByteArray::fromHex("022100080108") << W{2048, 2049};
        QTest::newRow("max velocity full word")
            << 0xBE << QByteArray::fromHex("00BE000000000000")
            << QByteArray::fromHex("02BEFFFFFFFF") << W{4294967295u};
        QTest::newRow("sliding mode") << 0xAA << QByteArray::fromHex("00AA000000000000")
                                      << QByteArray::fromHex("02AA006401F40000") << W{100, 500};
        // Three values share one big-endian 32-bit word: 10 * 2^23 + 200 * 2^15 + 1000 =
        // 0x056403E8.
        QTest::newRow("variable PID word")
            << 0xBC << QByteArray::fromHex("00BC000000000000")
            << QByteArray::fromHex("02BC056403E80000") << W{10, 200, 1000};
    }

    void readFrames() {
        QFETCH(int, func);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QList<quint64>, words);
        QCOMPARE(ConfigFrames::readRequest(uint8_t(func)), request);
        QCOMPARE(ConfigFrames::decodeRead(uint8_t(func), reply), std::optional(words));
        // A refusal, a cut-short answer and another code's answer carry no words.
        QByteArray refused = reply;
        refused[0] = 0x03;
        QVERIFY(!ConfigFrames::decodeRead(uint8_t(func), refused));
        QVERIFY(!ConfigFrames::decodeRead(uint8_t(func), reply.left(2)));
        QByteArray other = reply;
        other[1] = char(func ^ 0x01);
        QVERIFY(!ConfigFrames::decodeRead(uint8_t(func), other));
    }

    void slidingModeWriteAnswerIsNoReadAnswer() {
        // The answer to a sliding mode write has the same status and code as a read answer. Its
        // one byte is no pair of words, so decodeRead() gives nothing while answers() still
        // matches it to the code.
        QVERIFY(!ConfigFrames::decodeRead(0xAA, QByteArray::fromHex("02AA03")));
        QVERIFY(ConfigFrames::answers(QByteArray::fromHex("02AA03"), 0xAA));
    }

    void writeFrames_data() {
        QTest::addColumn<int>("func");
        QTest::addColumn<QList<quint64>>("words");
        QTest::addColumn<QByteArray>("frame");
        using W = QList<quint64>;
        QTest::newRow("current PID")
            << 0xB0 << W{40, 5, 512} << QByteArray::fromHex("01B0002800050200");
        QTest::newRow("torque LE")
            << 0x21 << W{2048, 100} << QByteArray::fromHex("0121000864000000");
        // 815 is 0x032F, sent as 2F 03, and 8149 is 0x1FD5, sent as D5 1F. The type byte here is
        // 0x22 and not 01.
        QTest::newRow("speed/accel plain form")
            << 0x22 << W{815, 8149} << QByteArray::fromHex("22222F03D51F0000");
        // 16777217 is 2^24 + 1, the first whole number a float cannot hold. A detour through one
        // would send 01 00 00 00.
        QTest::newRow("max velocity past float precision")
            << 0xBE << W{16777217} << QByteArray::fromHex("01BE010000010000");
        QTest::newRow("sliding mode")
            << 0xAA << W{300, 20} << QByteArray::fromHex("01AA012C00140000");
        QTest::newRow("variable PID")
            << 0xBC << W{10, 200, 1000} << QByteArray::fromHex("01BC056403E80000");
        // An empty frame is the refusal: for a word count that does not match, for a code without
        // a write form, and for a save code, for which saveRequest() exists.
        QTest::newRow("wrong count") << 0xB0 << W{1, 2} << QByteArray();
        QTest::newRow("read-only code") << 0x19 << W{1, 2, 3, 4} << QByteArray();
        QTest::newRow("save") << 0xCB << W{} << QByteArray();
    }

    void writeFrames() {
        QFETCH(int, func);
        QFETCH(QList<quint64>, words);
        QFETCH(QByteArray, frame);
        QCOMPARE(ConfigFrames::writeRequest(uint8_t(func), words), frame);
    }

    void saveFrame() {
        QCOMPARE(ConfigFrames::saveRequest(0xC3), QByteArray::fromHex("01C3000000000000"));
    }

    // Every gain word made into a parameter set goes out as that word again.
    void advancedSetFromWordsEncodesToTheWords() {
        // The whole 16-bit range is tried because the words pass through a parameter set, and a
        // rounding slip there could touch just a handful of values.
        for (quint64 w = 0; w <= 0xFFFF; ++w) {
            // The two 12-bit words add up to 0xFFF and so are never equal, which makes a swap
            // visible. For w = 0x1234 they are 0x234 and 0xDCB, and the last word is 0x34.
            const auto p = ConfigFrames::advancedParams(
                {w, w, w, w, w, w, w, w & 0xFFF, 0xFFF - (w & 0xFFF), w & 0xFF});
            const QByteArray f1 = AdvancedPIDCodec::request(0, 1, p, true);
            const QByteArray f2 = AdvancedPIDCodec::request(0, 2, p, true);
            const QByteArray f3 = AdvancedPIDCodec::request(0, 3, p, true);
            // Bytes come out of QByteArray as char, so without the casts 0xFF could compare as -1.
            // The words go out high byte first. The message is built on a mismatch, not once per
            // word.
            if (uint8_t(f1[2]) != (w >> 8) || uint8_t(f1[3]) != (w & 0xFF) ||
                uint8_t(f1[4]) != (w >> 8) || uint8_t(f1[7]) != (w & 0xFF) ||
                uint8_t(f2[2]) != (w >> 8) || uint8_t(f2[7]) != (w & 0xFF) ||
                uint8_t(f3[3]) != (w & 0xFF))
                QFAIL(qPrintable(QStringLiteral("word %1 changed on the wire").arg(w)));
            QCOMPARE(
                ConfigFrames::advancedWords(p),
                (QList<quint64>{w, w, w, w, w, w, w, w & 0xFFF, 0xFFF - (w & 0xFFF), w & 0xFF}));
        }
    }
};

QTEST_GUILESS_MAIN(TestMotorConfig)
#include "tst_motorconfig.moc"
