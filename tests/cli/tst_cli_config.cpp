// Configuration backup, restore and clone through axelon-cli against
// axelon-motor-sim: a dump restored after the motor was changed gives the
// first document back, a clone gives its targets the source's values, and a
// malformed file is refused, naming its key or line, before the bus is used.
#include "clirun.h"
#include "simprocess.h"
#include "testbus.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {

QJsonObject readDocument(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

bool writeText(const QString &path, const QByteArray &text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The values of a document, without the time it was read.
QJsonObject values(QJsonObject document) {
    document.remove(QStringLiteral("readAt"));
    document.remove(QStringLiteral("node"));
    return document;
}

// The groups a restore writes: without those for the record (version,
// product, basic), which tell one motor from another.
QJsonObject writable(const QJsonObject &document) {
    QJsonObject groups = document.value(QStringLiteral("groups")).toObject();
    for (const char *record : {"version", "product", "basic"})
        groups.remove(QLatin1String(record));
    return groups;
}

// The motor's maximum velocity set on the wire by hand (function BE, raw value
// big-endian): a change the document must undo.
const QStringList kChangeMotor1{"send", "381#01BE000012340000"};

} // namespace

class TestCliConfig : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void restoreAfterAChangeGivesTheFirstDocument();
    void cloneGivesTheTargetsTheSourcesValues();
    void malformedFileNamesItsKeyOrLine_data();
    void malformedFileNamesItsKeyOrLine();
    void absentMotorIsExitThree();

private:
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }
    QJsonObject dump(int id, const char *name) {
        const CliRun r =
            CliRun::run({"config", "dump", "--id", QString::number(id), "-o", path(name)});
        if (r.exitCode != 0)
            qWarning("dump of %d: exit %d %s", id, r.exitCode, qPrintable(r.err));
        return readDocument(path(name));
    }

    TestBus bus;
    QTemporaryDir dir;
    SimProcess sim;
};

void TestCliConfig::initTestCase() {
    QVERIFY(sim.start({"--ids", "1,2,3", "--status-hz", "0"}));
}

void TestCliConfig::restoreAfterAChangeGivesTheFirstDocument() {
    const QJsonObject first = dump(1, "first.json");
    QCOMPARE(first.value("format").toString(), QStringLiteral("axelon-motor-config"));
    QCOMPARE(first.value("version").toInt(), 1);
    QCOMPARE(first.value("node").toInt(), 1);
    QCOMPARE(CliRun::run(kChangeMotor1).exitCode, 0);
    const QJsonObject changed = dump(1, "changed.json");
    QVERIFY(values(changed) != values(first));

    // A dry run names the difference and writes nothing.
    const CliRun dry =
        CliRun::run({"config", "restore", "--id", "1", path("first.json"), "--dry-run"});
    QCOMPARE(dry.exitCode, 0);
    QVERIFY2(dry.out.contains(QStringLiteral("maxVelocity.")), qPrintable(dry.out));
    QCOMPARE(dry.out.count(QStringLiteral(" → ")), 1);
    QCOMPARE(values(dump(1, "still.json")), values(changed));

    const CliRun restore =
        CliRun::run({"--json", "config", "restore", "--id", "1", path("first.json")});
    QCOMPARE(restore.exitCode, 0);
    int differences = 0;
    for (const QJsonObject &e : restore.events())
        differences += e.value("event") == QStringLiteral("difference");
    QCOMPARE(differences, 1);
    QCOMPARE(values(dump(1, "again.json")), values(first));

    // On standard output without -o: the same document.
    const CliRun shown = CliRun::run({"config", "dump", "--id", "1"});
    QCOMPARE(shown.exitCode, 0);
    QCOMPARE(values(QJsonDocument::fromJson(shown.out.toUtf8()).object()), values(first));
}

void TestCliConfig::cloneGivesTheTargetsTheSourcesValues() {
    QCOMPARE(CliRun::run(kChangeMotor1).exitCode, 0);
    const QJsonObject source = dump(1, "source.json");
    QVERIFY(writable(dump(2, "before2.json")) != writable(source));
    const CliRun clone = CliRun::run({"--json", "config", "clone", "--from", "1", "--to", "2,3"});
    QCOMPARE(clone.exitCode, 0);
    QCOMPARE(clone.result().value("motors").toArray().size(), 2);
    QCOMPARE(writable(dump(2, "clone2.json")), writable(source));
    QCOMPARE(writable(dump(3, "clone3.json")), writable(source));
}

void TestCliConfig::malformedFileNamesItsKeyOrLine_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("named");
    const QJsonObject good = dump(1, "good.json");
    QVERIFY(!good.isEmpty());
    const QJsonObject groups = good.value("groups").toObject();
    const QJsonObject loop = groups.value("currentLoop").toObject();
    const QString field = loop.keys().first();
    const auto edited = [&](const QJsonObject &groupValue, const QString &group) {
        QJsonObject g = groups;
        g.insert(group, groupValue);
        QJsonObject doc = good;
        doc.insert(QStringLiteral("groups"), g);
        return QJsonDocument(doc).toJson();
    };
    QJsonObject unknown = loop;
    unknown.insert(QStringLiteral("bogus"), loop.value(field));
    QJsonObject wrongType = loop;
    QJsonObject f = loop.value(field).toObject();
    f.insert(QStringLiteral("raw"), QStringLiteral("12"));
    wrongType.insert(field, f);
    QTest::newRow("syntax") << QByteArray("{\n  \"format\": \"axelon-motor-config\",\n  ]\n}")
                            << "第 3 行";
    QTest::newRow("unknown key") << edited(unknown, "currentLoop") << "groups.currentLoop.bogus";
    QTest::newRow("wrong type") << edited(wrongType, "currentLoop")
                                << "groups.currentLoop." + field + ".raw";
}

void TestCliConfig::malformedFileNamesItsKeyOrLine() {
    QFETCH(QByteArray, text);
    QFETCH(QString, named);
    QVERIFY(writeText(path("bad.json"), text));
    auto node = bus.node();
    const CliRun r = CliRun::run({"config", "restore", "--id", "2", path("bad.json")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(named), qPrintable(r.err));
    // Nothing went out: the next frame on the bus is a good command's.
    QCOMPARE(CliRun::run({"send", "7FF#01"}).exitCode, 0);
    vbus::Frame frame;
    QVERIFY(TestBus::receive(*node, frame));
    QCOMPARE(frame.id, 0x7FFu);
}

void TestCliConfig::absentMotorIsExitThree() {
    const CliRun r = CliRun::run({"config", "dump", "--id", "9"});
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.startsWith(QStringLiteral("读取电机配置失败：")), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(TestCliConfig)
#include "tst_cli_config.moc"
