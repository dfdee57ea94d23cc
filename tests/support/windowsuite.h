// The rig of a window suite's current test and what its tests reach of it,
// under the names they use: a suite derives from it (after QObject), opens
// the rig in init() and closes it in cleanup().
#pragma once

#include "windowrig.h"

#include <memory>

struct WindowSuite {
    void openRig(WindowRig::Peer peer = WindowRig::Peer::TestNode,
                 WindowRig::Shown shown = WindowRig::Shown::Yes) {
        rig = std::make_unique<WindowRig>(peer, shown);
        window = &rig->window();
        probe = &rig->probe();
        motor = rig->node.get();
    }
    void closeRig() {
        window = nullptr;
        probe = nullptr;
        motor = nullptr;
        rig.reset();
    }

    std::unique_ptr<WindowRig> rig;
    MainWindow *window = nullptr;
    MainWindowProbe *probe = nullptr;
    vbus::Node *motor = nullptr; // the test node playing the motors, with Peer::TestNode
};
