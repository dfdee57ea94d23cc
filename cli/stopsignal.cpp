/*
 * The handler only writes a byte to a pipe, since little else may be called inside a signal
 * handler. The event loop sees the pipe become readable and drain() emits the Qt signal. The pipe
 * is global, so one instance at a time can be installed.
 */
#include "stopsignal.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {
int pipeFds[2] = {-1, -1};

void onSignal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
    // The interrupted code may be about to read errno, which write() can change.
    errno = saved;
}
} // namespace

StopSignal::StopSignal(QObject *parent)
    : QObject(parent) {}

StopSignal::~StopSignal() {
    if (pipeFds[0] < 0)
        return;
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    // The notifier goes before the descriptor it watches is closed.
    notifier.reset();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

bool StopSignal::install() {
    if (pipeFds[0] >= 0 || pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    notifier = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &StopSignal::drain);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return true;
}

void StopSignal::drain() {
    unsigned char byte = 0;
    bool any = false;
    // Several pending signals become one received().
    while (::read(pipeFds[0], &byte, 1) == 1)
        any = true;
    if (any)
        emit received();
}
