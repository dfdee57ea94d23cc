// A motor's configuration as a document: every value group the protocol
// reads back, each value with the raw word that travelled on the wire, its
// physical value and unit. Restore writes the raw words, so a document
// restored onto the motor it came from sets it exactly to the bit.
//
// Groups: version, product and basic are for the record (what the motor is)
// and never written; currentLoop, velocityLoop, positionLoop,
// unitPositionLoop, torqueLimit, speedAccelLimit, maxVelocity, slidingMode
// and variablePid can be written. Pure values and functions.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

struct ConfigField {
    QString name;
    quint64 raw = 0;
    double value = 0; // physical, from raw
    QString unit;
};

struct ConfigGroup {
    QString name;
    bool writable = false;
    QList<ConfigField> fields;
};

// One value that differs: the motor's and the file's, each as
// "physical unit (raw N)".
struct ConfigDiff {
    QString group, field;
    QString motorValue, fileValue;
};

struct MotorConfig {
    static constexpr const char *kFormat = "axelon-motor-config";
    static constexpr int kVersion = 1;

    uint8_t node = 0;
    QDateTime readAt; // UTC
    QString toolVersion;
    QList<ConfigGroup> groups; // in the order of groupNames()

    // Every group with every raw value 0.
    static MotorConfig blank();
    static QStringList groupNames();
    static QStringList writableGroupNames();

    const ConfigGroup *group(const QString &name) const;
    // Sets the raw words of `group` from field `first` on, with their
    // physical values; false (and nothing set) for an unknown group, too many
    // words or a word beyond its place on the wire.
    bool setRaw(const QString &group, const QList<quint64> &raws, int first = 0);
    QList<quint64> raws(const QString &group) const;

    QJsonObject toJson() const;
    // The document as a file holds it: indented JSON.
    QByteArray toText() const;
    // A document as written by toJson, checked whole: on failure `error`
    // names the line and column of a syntax error, or the key (such as
    // "groups.currentLoop.Kp.raw") that is unknown, missing, of a wrong type,
    // out of range or in disagreement with its raw word. The groups for the
    // record and the node, time and tool may be left out; every writable
    // group must be there with all its fields.
    static std::optional<MotorConfig> fromJson(const QByteArray &text, QString *error);

    // Every group known, with its fields in order and each raw word within
    // its place; else `why` names the group.
    bool wellFormed(QString *why) const;

    // The values of the writable groups where `file` differs from `motor`, in
    // document order; a group the file leaves out is not compared.
    static QList<ConfigDiff> diff(const MotorConfig &motor, const MotorConfig &file);
    // "1.25 rad/s (raw 102)"
    static QString describe(const ConfigField &field);
};

Q_DECLARE_METATYPE(MotorConfig)
Q_DECLARE_METATYPE(ConfigDiff)
