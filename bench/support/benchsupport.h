// What every benchmark measures the same way: CPU time, the resident set,
// and a private virtual bus with the program's debug output silenced.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace BenchSupport {

double processCpuSeconds(); // user + system, all threads
double threadCpuSeconds();  // the calling thread
long residentKiB();

// Points the virtual bus at a directory of its own and silences debug
// output; run before the application object is made.
void prepareEnvironment(const QTemporaryDir &busDir);

// A firmware image of random bytes written to `path`; empty if it could not
// be written.
QByteArray writeRandomImage(const QString &path, int bytes);

} // namespace BenchSupport
