/*
 * Reads CPU time and memory use from the operating system, and prepares the environment variables
 * and image files a benchmark needs. The functions keep no state of their own between calls.
 */
#include "benchsupport.h"

#include <QFile>
#include <QRandomGenerator>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace BenchSupport {

double processCpuSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// The second field of statm counts resident pages; with 4096-byte pages, 1000 of them give 4000
// KiB. An unreadable file yields 0.
long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void prepareEnvironment(const QTemporaryDir &busDir) {
    qputenv("AXELON_VBUS_DIR", busDir.path().toLocal8Bit());
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    // A platform chosen by the caller wins; otherwise offscreen lets the benchmark run without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QByteArray writeRandomImage(const QString &path, int bytes) {
    QByteArray image(bytes, '\0');
    // Fills whole 32-bit words, so a size of 10 gets 8 random bytes and keeps 2 zeros.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(image.data()),
                                          image.size() / 4);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
        return {};
    return image;
}

} // namespace BenchSupport
