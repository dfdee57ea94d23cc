// Configuration documents as files a user names: read only from a regular
// file of a size a document can have, written all or nothing, so a failed
// write leaves an earlier file of that name as it was.
#pragma once

#include "motorconfig.h"

#include <QString>

#include <optional>

namespace ConfigFile {

// A document is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxBytes = qint64(1) << 20;

// The document in `path`; otherwise `error` says why not, naming the file
// and, for a bad document, the key or line.
std::optional<MotorConfig> read(const QString &path, QString *error);
bool write(const QString &path, const MotorConfig &config, QString *error);

} // namespace ConfigFile
