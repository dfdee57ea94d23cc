/*
 * Passes calls, timer expiries and received frames to the core and runs the actions it returns;
 * the runner calls back here to turn reports and sent frames into signals. The core changes its
 * state before its actions run, so it already counts as stopped when stopped() is emitted.
 */
#include "realtimeloop.h"

#include "canlink.h"
#include "logcategories.h"

// Expiries go through carryOut() like the other action lists, so a tick's frame is subject to the
// link check too.
RealtimeLoop::RealtimeLoop(CanLink *canLink, QObject *parent)
    : QObject(parent)
    , link(canLink)
    , runner(
          this, canLink, lcControlPage,
          {[this](RealtimeTimer timer) { carryOut(core.expired(timer)); },
           [this](const RealtimeEvent &event) { report(event); },
           [this](const RealtimeLoopCore::Action &a, bool) { emit frameSent(a.canId, a.data); }}) {}

void RealtimeLoop::start(int mode, uchar nodeId, RealtimeFrames::Fields fields, float kt) {
    carryOut(core.start(mode, nodeId, fields, kt));
}

void RealtimeLoop::stop() {
    carryOut(core.stop());
}

void RealtimeLoop::setInput(int mode, RealtimeFrames::Fields fields, float kt) {
    core.setInput(mode, fields, kt);
}

void RealtimeLoop::onFrameReceived(uint canId, const QByteArray &data) {
    carryOut(core.frame(canId, data));
}

void RealtimeLoop::carryOut(const RealtimeLoopCore::Actions &actions) {
    if (link && link->isConnected()) {
        runner.run(actions);
        return;
    }
    // Only sends are taken out of the copy; timer, report and log actions still run, so stop()
    // works with the link closed.
    RealtimeLoopCore::Actions unsent = actions;
    unsent.removeIf([](const RealtimeLoopCore::Action &a) { return a.kind == a.Send; });
    runner.run(unsent);
}

void RealtimeLoop::report(const RealtimeEvent &event) {
    switch (event.kind) {
    case RealtimeEvent::Started:
        emit started(event.mode, event.nodeId);
        break;
    case RealtimeEvent::Stopped:
        emit stopped();
        break;
    case RealtimeEvent::Feedback:
        emit feedbackReceived(event.feedback, event.setpoint);
        break;
    case RealtimeEvent::Warning:
        emit warning(event.title, event.text);
        break;
    }
}
