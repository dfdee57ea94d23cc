// The main of suites that show message boxes: the boxes open without
// blocking and are recorded (MessageBoxes' test mode). A test that needs a
// real nested event loop switches the mode off for itself.
#pragma once

#include "messageboxes.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTest>

#define AXELON_BOX_TEST_MAIN(TestObject)                                                           \
    int main(int argc, char *argv[]) {                                                             \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        MessageBoxes::setNonBlocking(true);                                                        \
        QStandardPaths::setTestModeEnabled(true); /* settings apart from the user's */             \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
