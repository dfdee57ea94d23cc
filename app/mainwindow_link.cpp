// The window's slots of the link concern: the work is LinkDesk's.
#include "mainwindow.h"

#include "linkdesk.h"

void MainWindow::onConnect() {
    linkDesk->onConnect();
}

void MainWindow::onDisconnectClicked() {
    linkDesk->onDisconnectClicked();
}

void MainWindow::onLinkUp() {
    linkDesk->onLinkUp();
}

void MainWindow::onLinkDown() {
    linkDesk->onLinkDown();
}

// Two signals lead here, LinkSwitch::framesWaiting and ReceivePacer::drainDue, so a call may
// follow a new arrival or a paced continuation.
void MainWindow::onFramesWaiting() {
    linkDesk->onFramesWaiting();
}

void MainWindow::onError(QString msg) {
    linkDesk->onError(msg);
}

void MainWindow::onPoll() {
    linkDesk->onPoll();
}

void MainWindow::updateFps() {
    linkDesk->updateFps();
}

void MainWindow::onScanDeviceId() {
    linkDesk->onScanDeviceId();
}

void MainWindow::onLinkSilenceTimeout() {
    linkDesk->onLinkSilenceTimeout();
}

void MainWindow::onScanTimeout() {
    linkDesk->onScanTimeout();
}

// Follows changes of cbNodeId made by the user or by code, except while selectNodeItem blocks the
// box's signals. Qt gives index -1 when nothing is selected.
void MainWindow::onNodeIdChanged(int index) {
    linkDesk->onNodeIdChanged(index);
}

// onDeviceIdChanged calls this before selectNodeItem, so the new identifier is set before the list
// entry is brought into step.
void MainWindow::setSelectedDevId(uint8_t id) {
    linkDesk->setSelectedDevId(id);
}

void MainWindow::onConnectMotor() {
    linkDesk->onConnectMotor();
}

void MainWindow::queryAllMotorParams() {
    linkDesk->queryAllMotorParams();
}

// Raised by the bootloader controller, window connection 42; a lost link goes to onLinkDown
// instead.
void MainWindow::onMotorDisconnected() {
    linkDesk->onMotorDisconnected();
}
