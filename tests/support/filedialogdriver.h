// Answers the next file dialog a test opens, as a user would: picks `path`
// (or cancels when it is empty) as soon as the dialog is up, and remembers
// what the dialog showed. Include only in suites that link Qt Widgets. The
// folder the dialog remembers goes to the test's settings, not the user's.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

class FileDialogDriver : public QObject {
public:
    explicit FileDialogDriver(const QString &path)
        : answer(path) {
        QStandardPaths::setTestModeEnabled(true);
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            timer.stop();
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            directory = dialog->directory().absolutePath();
            if (answer.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(answer);
            static_cast<QDialog *>(dialog)->accept(); // as the Open button does
        });
        timer.start();
    }

    bool answered() const { return !timer.isActive(); }

    QString title;
    QStringList filters;
    QString directory;

private:
    QString answer;
    QTimer timer;
};
