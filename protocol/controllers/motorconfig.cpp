/*
 * Holds a table of group and field layouts and works through it for every operation on a
 * configuration document: making a blank one, storing raw words, writing and parsing JSON,
 * comparing and checking. The table in schema() fixes names, order, ranges and scales, so these
 * operations agree without lists of their own. The raw word is what counts; physical value and
 * unit are derived from it by fieldOf(), whether the word came from a motor through setRaw() or
 * from a file. Parsing goes through Reader, whose checks fill in the error text and return false,
 * and it stops at the first failure.
 */
#include "motorconfig.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {

// 2π/512: one unit of the speed and acceleration limits.
constexpr double kLimitUnit = 0.01227184630308513;

// One value's scale and range. Most rows need only a divisor: Kp with divisor 16 turns raw 40 into
// 2.5. The speed limit uses the multiplier instead: raw 102 is 102 × 0.01227…, about 1.2517 rad/s.
struct FieldLayout {
    const char *name;
    quint64 max; // the largest raw word its place on the wire carries
    double divisor;
    // Read as UTF-8 in fieldOf(), because "rad/s²" is not plain ASCII; the names are.
    const char *unit;
    double multiplier = 1; // physical = raw × multiplier ÷ divisor
};

// A field's position in `fields` is its index everywhere: setRaw() counts `first` from it, and
// diff() and wellFormed() pair document fields with layouts by it. Reordering a list changes which
// word lands under which name.
struct GroupLayout {
    const char *name;
    bool writable;
    QList<FieldLayout> fields;
};

// Shared by the three advanced loops, so a change here alters all of them. The two limits stop at
// 0xFFF (4095) and PidMode at one byte, although the gains take full 16-bit words.
QList<FieldLayout> advancedFields() {
    return {{"Kp", 0xFFFF, 16, ""},    {"Ki", 0xFFFF, 4, ""},    {"Kd", 0xFFFF, 1024, ""},
            {"Kd_fc", 0xFFFF, 1, ""},  {"Kd_fp", 0xFFFF, 1, ""}, {"Kd_fz", 0xFFFF, 1, ""},
            {"Out_fc", 0xFFFF, 1, ""}, {"KiLmt", 0xFFF, 1, ""},  {"OutLmt", 0xFFF, 1, ""},
            {"PidMode", 0xFF, 1, ""}};
}

// Built on the first call and kept for the rest of the program, so pointers from layoutOf() stay
// valid. A group added here as writable also becomes mandatory in fromJson(), which then refuses
// files that lack it.
const QList<GroupLayout> &schema() {
    static const QList<GroupLayout> groups = {
        {"version",
         false,
         {{"major", 0xFF, 1, ""},
          {"minor", 0xFF, 1, ""},
          {"patch", 0xFF, 1, ""},
          {"build", 0xFF, 1, ""}}},
        // The one product datum on the wire: the identifier the firmware reports.
        {"product", false, {{"firmwareDeviceId", 0xFF, 1, ""}}},
        {"basic",
         false,
         {{"polePairs", 0xFF, 1, ""},
          {"gearRatio", 0xFFFFFFFF, 10000, ""},
          {"inductance", 0xFFFFFFFF, 10000, "mH"},
          {"kt", 0xFFFFFFFF, 1000000, "Nm/LSB"},
          {"resistance", 0xFFFFFFFF, 10000, "ohm"}}},
        {"currentLoop",
         true,
         {{"Kp", 0xFFFF, 16, ""}, {"Ki", 0xFFFF, 4, ""}, {"Kd", 0xFFFF, 1024, ""}}},
        {"velocityLoop", true, advancedFields()},
        {"positionLoop", true, advancedFields()},
        {"unitPositionLoop", true, advancedFields()},
        {"torqueLimit", true, {{"vs", 0xFFFF, 1, "LSB"}, {"clvs", 0xFFFF, 1, "LSB"}}},
        {"speedAccelLimit",
         true,
         {{"velocity", 0xFFFF, 1, "rad/s", kLimitUnit},
          {"acceleration", 0xFFFF, 1, "rad/s²", kLimitUnit}}},
        {"maxVelocity", true, {{"vmax", 0xFFFFFFFF, 10000, "rad/s"}}},
        {"slidingMode", true, {{"amplitude", 0xFFFF, 1, ""}, {"bandwidth", 0xFFFF, 1, ""}}},
        {"variablePid",
         true,
         {{"inDownLimit", 0xFF, 1, ""}, {"inUpLimit", 0xFF, 1, ""}, {"outUpLimit", 0x7FFF, 1, ""}}},
    };
    return groups;
}

// Null for an unknown name, which setRaw() and wellFormed() both turn into a failure.
const GroupLayout *layoutOf(const QString &name) {
    for (const GroupLayout &g : schema())
        if (QLatin1String(g.name) == name)
            return &g;
    return nullptr;
}

// As the motor's replies are decoded: a divisor divides, so 16 / 16 is 1 exactly.
double physical(const FieldLayout &f, quint64 raw) {
    // Multiplying before dividing keeps whole results exact, and even a full 32-bit word converts
    // to double without loss.
    return double(raw) * f.multiplier / f.divisor;
}

// The one place where a raw word becomes a field. It does not check the range: setRaw() and
// Reader::integer() do that before calling it, and blank() passes 0.
ConfigField fieldOf(const FieldLayout &f, quint64 raw) {
    return {QString::fromLatin1(f.name), raw, physical(f, raw), QString::fromUtf8(f.unit)};
}

// The shortest digits that read back as the same double, so 0.1 stays "0.1" without a tail of
// rounding digits.
QString formatNumber(double v) {
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// ---- reading a document ------------------------------------------------

class Reader {
public:
    // `error` may be null, which fail() checks; otherwise the string has to outlive the reader.
    explicit Reader(QString *error)
        : error(error) {}

    // Returns false in every case, so that a check can end with `return fail(...)`. An empty key
    // leaves the reason alone, as when the root is not an object and there is no key to name.
    bool fail(const QString &key, const QString &why) {
        if (error)
            *error = key.isEmpty() ? why : key + QStringLiteral(": ") + why;
        return false;
    }

    // Every key of `o` must be one of `known`.
    bool onlyKnown(const QJsonObject &o, const QString &at, const QStringList &known) {
        // An ignored key could hide a mistake: a misspelt "value" is optional and would simply be
        // skipped, and its check against raw with it.
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!known.contains(it.key()))
                return fail(join(at, it.key()), QStringLiteral("未知的键"));
        return true;
    }

    // `out` is written only on success. JSON numbers arrive as doubles, which hold whole numbers
    // exactly up to 2^53, well above the largest limit in use, 0xFFFFFFFF.
    bool integer(const QJsonValue &v, const QString &key, quint64 max, quint64 &out) {
        if (!v.isDouble())
            return fail(key, QStringLiteral("类型错误，应为整数"));
        const double d = v.toDouble();
        // 12.0 passes as 12, while 12.5 differs from its floor and is refused.
        if (d != std::floor(d))
            return fail(key, QStringLiteral("类型错误，应为整数"));
        // Has to come before the cast, since converting a negative or too large double to quint64
        // is undefined. With a maximum of 0xFFFF, 65535 passes and 65536 does not.
        if (d < 0 || d > double(max))
            return fail(key, QStringLiteral("超出范围 0…%1").arg(max));
        out = quint64(d);
        return true;
    }

    // Fills `out` by walking the layout, not the file, so on success the fields are complete and
    // in layout order, as the index-based functions expect. On failure `out` may be half filled
    // and must be dropped, as fromJson() does.
    bool group(const QJsonValue &v, const GroupLayout &layout, const QString &key,
               ConfigGroup &out) {
        if (!v.isObject())
            return fail(key, QStringLiteral("类型错误，应为对象"));
        const QJsonObject o = v.toObject();
        QStringList names;
        for (const FieldLayout &f : layout.fields)
            names << QString::fromLatin1(f.name);
        if (!onlyKnown(o, key, names))
            return false;
        // The writable flag comes from the table, so a file cannot turn a group kept for the
        // record into one to be written.
        out = {QString::fromLatin1(layout.name), layout.writable, {}};
        for (const FieldLayout &f : layout.fields) {
            const QString fieldKey = join(key, QString::fromLatin1(f.name));
            if (!o.contains(QLatin1String(f.name)))
                return fail(fieldKey, QStringLiteral("缺少此项"));
            ConfigField field;
            // `this->` is needed because the local variable `field` hides the method of that name.
            if (!this->field(o.value(QLatin1String(f.name)), f, fieldKey, field))
                return false;
            out.fields << field;
        }
        return true;
    }

    // Only "raw" is required. "value" and "unit" may be left out; when present they are checked
    // against what raw gives and never replace it.
    bool field(const QJsonValue &v, const FieldLayout &layout, const QString &key,
               ConfigField &out) {
        if (!v.isObject())
            return fail(key, QStringLiteral("类型错误，应为对象"));
        const QJsonObject o = v.toObject();
        if (!onlyKnown(o, key,
                       {QStringLiteral("raw"), QStringLiteral("value"), QStringLiteral("unit")}))
            return false;
        if (!o.contains(QLatin1String("raw")))
            return fail(join(key, QStringLiteral("raw")), QStringLiteral("缺少此项"));
        quint64 raw = 0;
        if (!integer(o.value(QLatin1String("raw")), join(key, QStringLiteral("raw")), layout.max,
                     raw))
            return false;
        // Value and unit are derived here; what the file says about them is only compared below.
        out = fieldOf(layout, raw);
        if (o.contains(QLatin1String("value"))) {
            const QJsonValue value = o.value(QLatin1String("value"));
            const QString valueKey = join(key, QStringLiteral("value"));
            if (!value.isDouble())
                return fail(valueKey, QStringLiteral("类型错误，应为数值"));
            // Within half a step of raw's value: an edited value whose raw
            // word was left as it was would otherwise be written unnoticed.
            const double step = layout.multiplier / layout.divisor;
            // For Kp the step is 1/16 = 0.0625, so with raw 40 (2.5) a value of 2.52 passes as
            // rounding, while 2.55 is 0.05 away, more than 0.03125, and is refused.
            if (std::fabs(value.toDouble() - out.value) > step / 2)
                return fail(valueKey, QStringLiteral("与 raw 不符（raw %1 即 %2）")
                                          .arg(raw)
                                          .arg(formatNumber(out.value)));
        }
        if (o.contains(QLatin1String("unit"))) {
            const QJsonValue unit = o.value(QLatin1String("unit"));
            const QString unitKey = join(key, QStringLiteral("unit"));
            if (!unit.isString())
                return fail(unitKey, QStringLiteral("类型错误，应为文本"));
            if (unit.toString() != out.unit)
                return fail(unitKey, QStringLiteral("单位应为 \"%1\"").arg(out.unit));
        }
        return true;
    }

    // Builds the path shown in errors: "groups.currentLoop" and "Kp" give "groups.currentLoop.Kp",
    // and a key of the root stands alone.
    static QString join(const QString &at, const QString &key) {
        return at.isEmpty() ? key : at + QLatin1Char('.') + key;
    }

private:
    QString *error;
};

QString lineAndColumn(const QByteArray &text, int offset) {
    const QByteArray before = text.left(offset);
    const int line = int(before.count('\n')) + 1;
    const int column = int(offset - (before.lastIndexOf('\n') + 1)) + 1;
    return QStringLiteral("第 %1 行第 %2 列").arg(line).arg(column);
}

} // namespace

// The starting point for a read: setRaw() fills only groups that already exist in the document, so
// they must all be there beforehand.
MotorConfig MotorConfig::blank() {
    MotorConfig c;
    for (const GroupLayout &g : schema()) {
        ConfigGroup group{QString::fromLatin1(g.name), g.writable, {}};
        for (const FieldLayout &f : g.fields)
            group.fields << fieldOf(f, 0);
        c.groups << group;
    }
    return c;
}

// Also the list of keys fromJson() accepts under "groups".
QStringList MotorConfig::groupNames() {
    QStringList names;
    for (const GroupLayout &g : schema())
        names << QString::fromLatin1(g.name);
    return names;
}

QStringList MotorConfig::writableGroupNames() {
    QStringList names;
    for (const GroupLayout &g : schema())
        if (g.writable)
            names << QString::fromLatin1(g.name);
    return names;
}

// The pointer leads into `groups`, so it holds only until that list is changed or the document
// goes away. Null when the document lacks the group.
const ConfigGroup *MotorConfig::group(const QString &name) const {
    for (const ConfigGroup &g : groups)
        if (g.name == name)
            return &g;
    return nullptr;
}

// `first` lets several replies fill one group piece by piece. "basic" has five fields, so one word
// at `first` 4 sets the resistance, while two words there would reach 6 and are refused.
bool MotorConfig::setRaw(const QString &name, const QList<quint64> &raws, int first) {
    const GroupLayout *layout = layoutOf(name);
    if (!layout || first < 0 || first + raws.size() > layout->fields.size())
        return false;
    // A name known to the table can still be missing here, since a parsed file may leave out the
    // groups for the record.
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&name](const ConfigGroup &g) { return g.name == name; });
    if (it == groups.end())
        return false;
    // A pass of its own before anything is stored, so that a bad word late in the list leaves the
    // earlier fields untouched.
    for (int i = 0; i < raws.size(); ++i)
        if (raws.at(i) > layout->fields.at(first + i).max)
            return false;
    // Indexes straight into the group, which must therefore have all the fields of its layout, as
    // blank() and the reader make it.
    for (int i = 0; i < raws.size(); ++i)
        it->fields[first + i] = fieldOf(layout->fields.at(first + i), raws.at(i));
    return true;
}

// In layout order; empty when the document lacks the group.
QList<quint64> MotorConfig::raws(const QString &name) const {
    QList<quint64> out;
    if (const ConfigGroup *g = group(name))
        for (const ConfigField &f : g->fields)
            out << f.raw;
    return out;
}

// Raw words go out as JSON numbers, exact up to 32 bits and beyond. QJsonObject keeps its own key
// order, so the order of `groups` is not carried by the file; fromJson() restores it from the
// table.
QJsonObject MotorConfig::toJson() const {
    QJsonObject groupsJson;
    for (const ConfigGroup &g : groups) {
        QJsonObject fields;
        for (const ConfigField &f : g.fields)
            fields.insert(f.name, QJsonObject{{QStringLiteral("raw"), double(f.raw)},
                                              {QStringLiteral("value"), f.value},
                                              {QStringLiteral("unit"), f.unit}});
        groupsJson.insert(g.name, fields);
    }
    // The writable flags are left out, as the reader takes them from the table. An invalid readAt
    // becomes an empty text, which fromJson() accepts.
    return {{QStringLiteral("format"), QLatin1String(kFormat)},
            {QStringLiteral("version"), kVersion},
            {QStringLiteral("node"), node},
            {QStringLiteral("readAt"), readAt.toUTC().toString(Qt::ISODateWithMs)},
            {QStringLiteral("tool"), toolVersion},
            {QStringLiteral("groups"), groupsJson}};
}

QByteArray MotorConfig::toText() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

// Checks from the outside in: syntax, root keys, format, version, then the contents, so a document
// of another kind is named as such before its details are judged.
std::optional<MotorConfig> MotorConfig::fromJson(const QByteArray &text, QString *error) {
    Reader r(error);
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parse);
    if (parse.error != QJsonParseError::NoError) {
        r.fail(lineAndColumn(text, parse.offset), parse.errorString());
        return std::nullopt;
    }
    if (!doc.isObject()) {
        r.fail(QString(), QStringLiteral("文件不是配置文档（应为 JSON 对象）"));
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    if (!r.onlyKnown(root, QString(),
                     {QStringLiteral("format"), QStringLiteral("version"), QStringLiteral("node"),
                      QStringLiteral("readAt"), QStringLiteral("tool"), QStringLiteral("groups")}))
        return std::nullopt;
    // A missing key yields an undefined value, which also differs from the expected text, so one
    // comparison catches both cases and only the message tells them apart.
    if (root.value(QLatin1String("format")) != QJsonValue(QLatin1String(kFormat))) {
        r.fail(QStringLiteral("format"), root.contains(QLatin1String("format"))
                                             ? QStringLiteral("应为 \"%1\"").arg(kFormat)
                                             : QStringLiteral("缺少此项"));
        return std::nullopt;
    }
    quint64 version = 0;
    if (!root.contains(QLatin1String("version"))) {
        r.fail(QStringLiteral("version"), QStringLiteral("缺少此项"));
        return std::nullopt;
    }
    if (!r.integer(root.value(QLatin1String("version")), QStringLiteral("version"), 0xFFFF,
                   version))
        return std::nullopt;
    // The range check above allows far more than this version, so that a file of version 2 is
    // reported as unsupported and not as out of range.
    if (version != kVersion) {
        r.fail(QStringLiteral("version"),
               QStringLiteral("不支持的版本 %1（本工具读版本 %2）").arg(version).arg(kVersion));
        return std::nullopt;
    }

    MotorConfig config;
    if (root.contains(QLatin1String("node"))) {
        quint64 node = 0;
        if (!r.integer(root.value(QLatin1String("node")), QStringLiteral("node"), 127, node))
            return std::nullopt;
        config.node = uint8_t(node);
    }
    // toString() would silently turn a number or an object into an empty text, so the type is
    // checked first.
    for (const char *key : {"readAt", "tool"}) {
        if (root.contains(QLatin1String(key)) && !root.value(QLatin1String(key)).isString()) {
            r.fail(QLatin1String(key), QStringLiteral("类型错误，应为文本"));
            return std::nullopt;
        }
    }
    config.toolVersion = root.value(QLatin1String("tool")).toString();
    if (root.contains(QLatin1String("readAt"))) {
        config.readAt = QDateTime::fromString(root.value(QLatin1String("readAt")).toString(),
                                              Qt::ISODateWithMs);
        // An empty time is let through and stays invalid, so that a document that never had a read
        // time survives writing and reading.
        if (!config.readAt.isValid() && !root.value(QLatin1String("readAt")).toString().isEmpty()) {
            r.fail(QStringLiteral("readAt"), QStringLiteral("时间格式错误，应为 ISO 8601"));
            return std::nullopt;
        }
    }

    const QJsonValue groupsValue = root.value(QLatin1String("groups"));
    if (!groupsValue.isObject()) {
        r.fail(QStringLiteral("groups"), root.contains(QLatin1String("groups"))
                                             ? QStringLiteral("类型错误，应为对象")
                                             : QStringLiteral("缺少此项"));
        return std::nullopt;
    }
    const QJsonObject groupsJson = groupsValue.toObject();
    if (!r.onlyKnown(groupsJson, QStringLiteral("groups"), groupNames()))
        return std::nullopt;
    // Walks the table and not the file, which puts the groups in table order whatever order the
    // file had. A missing group is an error only if it is writable.
    for (const GroupLayout &layout : schema()) {
        const QString key = QStringLiteral("groups.") + QLatin1String(layout.name);
        if (!groupsJson.contains(QLatin1String(layout.name))) {
            if (layout.writable) {
                r.fail(key, QStringLiteral("缺少此项"));
                return std::nullopt;
            }
            continue;
        }
        ConfigGroup group;
        if (!r.group(groupsJson.value(QLatin1String(layout.name)), layout, key, group))
            return std::nullopt;
        config.groups << group;
    }
    return config;
}

// Compares raw words, not physical values, so rounding cannot produce or hide a difference.
QList<ConfigDiff> MotorConfig::diff(const MotorConfig &motor, const MotorConfig &file) {
    QList<ConfigDiff> out;
    for (const GroupLayout &layout : schema()) {
        if (!layout.writable)
            continue;
        const QString name = QString::fromLatin1(layout.name);
        const ConfigGroup *m = motor.group(name);
        const ConfigGroup *f = file.group(name);
        if (!f)
            continue; // what a file does not say is not to be written
        for (int i = 0; i < layout.fields.size(); ++i) {
            // The dash stands in for a field that side does not have.
            const auto describeAt = [i](const ConfigGroup *g) {
                return g && i < g->fields.size() ? describe(g->fields.at(i)) : QStringLiteral("—");
            };
            // A field absent on either side counts as different, so a group the motor's document
            // lacks gives one difference for each of its fields.
            const bool same = m && i < m->fields.size() && i < f->fields.size() &&
                              m->fields.at(i).raw == f->fields.at(i).raw;
            if (!same)
                out << ConfigDiff{name, QString::fromLatin1(layout.fields.at(i).name),
                                  describeAt(m), describeAt(f)};
        }
    }
    return out;
}

// Judges only the groups that are present: a missing group does not fail, and a document without
// groups passes. `why` may be null.
bool MotorConfig::wellFormed(QString *why) const {
    for (const ConfigGroup &g : groups) {
        const GroupLayout *layout = layoutOf(g.name);
        bool ok = layout && g.fields.size() == layout->fields.size();
        // `ok` in the loop condition guards the indexing: with an unknown group or a wrong number
        // of fields the body never runs.
        for (int i = 0; ok && i < g.fields.size(); ++i)
            ok = g.fields.at(i).name == QLatin1String(layout->fields.at(i).name) &&
                 g.fields.at(i).raw <= layout->fields.at(i).max;
        if (!ok) {
            if (why)
                *why = QStringLiteral("参数组 %1 不完整或数值超出范围").arg(g.name);
            return false;
        }
    }
    return true;
}

// A Kp of raw 40 reads "2.5 (raw 40)", a maxVelocity of raw 20000 "2 rad/s (raw 20000)".
QString MotorConfig::describe(const ConfigField &field) {
    const QString value = formatNumber(field.value);
    return field.unit.isEmpty()
               ? QStringLiteral("%1 (raw %2)").arg(value).arg(field.raw)
               : QStringLiteral("%1 %2 (raw %3)").arg(value, field.unit).arg(field.raw);
}
