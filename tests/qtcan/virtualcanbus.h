// A private bus of Qt's virtualcan plugin for one test process. Its server
// listens on a TCP port of the local machine and is one per process: the
// first device opened starts it on the port its name gives, and it keeps that
// port for the life of the process. So each process takes a free port of its
// own, once, rather than the plugin's fixed default, which parallel runs share.
#pragma once

#include <QString>
#include <QTcpServer>

inline quint16 freeLocalPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline QString virtualCanDevice(quint16 port, const QString &interface = QStringLiteral("can0")) {
    return QStringLiteral("tcp://127.0.0.1:%1/%2").arg(port).arg(interface);
}

// The device on this process's own bus.
inline QString privateVirtualCanDevice() {
    static const quint16 port = freeLocalPort();
    return virtualCanDevice(port);
}
