// One main window under test with what surrounds it in every window suite: a
// private bus, the probe, a test node playing the motors or the simulator as
// a process, and the clean-up after the test. Include only in targets that
// link axelon_shelltest.
#pragma once

#include "mainwindowprobe.h"
#include "messageboxes.h"
#include "simprocess.h"
#include "testbus.h"
#include "ui_motorcontrolpage.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QAbstractButton;

class WindowRig {
public:
    // Who answers on the bus: a node of the test (`node`), or no node, so that
    // the simulator the test starts (`sim`) plays the motors, or nobody.
    enum class Peer { TestNode, None };
    enum class Shown { Yes, No };

    explicit WindowRig(Peer peer = Peer::TestNode, Shown shown = Shown::Yes);
    ~WindowRig();
    WindowRig(const WindowRig &) = delete;
    WindowRig &operator=(const WindowRig &) = delete;

    MainWindow &window() const { return *shell; }
    MainWindowProbe &probe() const { return *reader; }
    Ui::MainWindow *ui() const { return reader->ui(); }
    // The control page's form: four of its buttons carry style roles as names.
    Ui::MotorControlPage *controlForm() const;

    // Starts the simulator playing the motors `ids`, with `extra` options; its
    // motors send no status frames unasked, so the bus carries what the test
    // and the window ask for.
    [[nodiscard]] bool startSim(const QList<int> &ids, const QStringList &extra = {});
    // Connects the channel the top bar shows; true when the link is up.
    [[nodiscard]] bool connect();
    // Scans and waits until the node list holds `ids` (ascending, as the
    // window sorts them). The test node answers the scan for them; without
    // one the simulator answers for its own.
    [[nodiscard]] bool scan(const QList<int> &ids);
    // Clicks a button whose slot, or the reply it asks for, opens a box;
    // closes that box and returns what it showed (an empty request when no
    // box opened within `timeoutMs`).
    MessageBoxes::Request clickForBox(QAbstractButton *button, int timeoutMs = 5000);
    // Destroys the window (it leaves the bus) while the test goes on.
    void closeWindow();
    // The window's one widget named `name`; ends the suite when there is none
    // or more than one, instead of a null dereference or the wrong widget.
    template <typename T> T *child(const char *name) const {
        const QList<T *> found = shell->findChildren<T *>(QString::fromLatin1(name));
        if (found.size() != 1)
            qFatal("%lld widgets named %s", qlonglong(found.size()), name);
        return found.first();
    }

    TestBus bus; // first: the window, the node and the simulator use its directory
    SimProcess sim;
    std::unique_ptr<vbus::Node> node;

private:
    std::unique_ptr<MainWindow> shell;
    std::unique_ptr<MainWindowProbe> reader;

    bool awaitFrame(uint canId, int timeoutMs = 3000);
};
