/*
 * Maps a mode number to its display text by list position, with one list for both log texts and
 * separate ones for the page list and tabs.
 */
#include "canprotocol.h"

#include <QStringList>

namespace CanProtocol {

namespace {

QString pick(const QStringList &names, int mode, const QString &unknown) {
    // List order must follow ControlMode's values: mode 2 picks the third name.
    return mode >= 0 && mode < names.size() ? names.at(mode) : unknown;
}

const QStringList &logNames() {
    static const QStringList names{"电流环", "速度环", "单位置环", "PID三环", "MIT模式"};
    return names;
}

} // namespace

QString controlModeCommandText(int mode) {
    return pick(logNames(), mode, QStringLiteral("未知"));
}

QString controlModeReplyText(int mode) {
    return pick(logNames(), mode, QStringLiteral("未知模式"));
}

QString controlModeListText(int mode) {
    return pick({"电流环", "速度环", "位置单环", "PID 三环", "MIT 模式"}, mode, QString());
}

QString controlModeTabText(int mode) {
    return pick({" 电流环 ", " 速度环 ", " 位置单环 ", " PID三环 ", " MIT "}, mode, QString());
}

} // namespace CanProtocol
