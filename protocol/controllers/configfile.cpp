/*
 * Turns a configuration file into a MotorConfig and back. Both directions let UserFile judge the
 * path before touching content, and both word a failure as one message that names the path;
 * `error` may be null.
 */
#include "configfile.h"

#include "userfile.h"

#include <QFile>
#include <QSaveFile>

namespace ConfigFile {

std::optional<MotorConfig> read(const QString &path, QString *error) {
    QFile file;
    qint64 size = 0;
    QString reason;
    const auto failed = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("无法读取 %1：%2").arg(path, why);
        return std::nullopt;
    };
    if (!UserFile::openForReading(file, path, kMaxBytes, size, reason))
        return failed(reason);
    // Asks for one byte more than the size found on opening: a file of 100 bytes that has grown
    // since yields 101. At exactly kMaxBytes, that extra byte trips the check below.
    const QByteArray text = file.read(size + 1);
    if (file.error() != QFileDevice::NoError)
        return failed(UserFile::errorText(file.error()));
    if (text.size() > kMaxBytes)
        return failed(UserFile::tooLarge(text.size(), kMaxBytes));
    QString why;
    std::optional<MotorConfig> config = MotorConfig::fromJson(text, &why);
    if (!config)
        return failed(QStringLiteral("配置文件无效：%1").arg(why));
    return config;
}

bool write(const QString &path, const MotorConfig &config, QString *error) {
    QString reason;
    if (!UserFile::mayReplace(path, reason)) {
        if (error)
            *error = QStringLiteral("无法写入 %1：%2").arg(path, reason);
        return false;
    }
    const QByteArray text = config.toText();
    QSaveFile file(path);
    // The chain stops at the first failure, so commit, which replaces the file, runs only after a
    // full write.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("无法写入 %1：%2").arg(path, UserFile::errorText(file.error()));
        return false;
    }
    return true;
}

} // namespace ConfigFile
