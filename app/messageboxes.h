// The one way the program shows a message box: modal, parented to the caller's
// window, a single OK button.
//
// Boxes are bounded: while an error box (title "错误") is open, further error
// requests do not stack new boxes (a failing write every 50 ms would otherwise
// bury the window); they are counted and the open box shows how many arrived.
// Likewise a box repeating the title and text of an open one (a motor
// answering the same failure over and over) is counted in that box.
//
// In production a box runs exec(), a nested event loop in which timers (and
// so polling) keep running, the one that opened the box included. For tests, setNonBlocking(true)
// makes boxes open without blocking and every request is recorded.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

class QWidget;

class MessageBoxes {
public:
    struct Request {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        QString informative;
        bool ownBox = true; // false: folded into a box that was open
    };

    static void information(QWidget *parent, const QString &title, const QString &text);
    // Yes and No, No the default; true only for Yes. It always waits for the
    // answer in its own event loop, except in the test mode, where it is
    // recorded and answered with setQuestionAnswer's value (No until set).
    static bool question(QWidget *parent, const QString &title, const QString &text);
    static void setQuestionAnswer(bool yes);
    static void warning(QWidget *parent, const QString &title, const QString &text,
                        const QString &informative = QString());
    // A motor operation's outcome: "成功" with `done`, or a "失败" warning with `failed`.
    static void result(QWidget *parent, bool success, const QString &done, const QString &failed);

    // Test seam. Non-blocking mode opens boxes with open() instead of exec()
    // and records every request; requests() and openBoxes() read them back.
    static void setNonBlocking(bool on);
    static bool isNonBlocking();
    static QList<Request> requests();
    static void clearRequests();
    static QList<QMessageBox *> openBoxes();
    static void closeAll();

    // The text an error box shows after `sameRepeats` further requests with
    // its own text and `others` with other texts, the latest being `latest`.
    static QString errorText(const QString &first, int sameRepeats, int others,
                             const QString &latest);

private:
    static void show(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                     const QString &text, const QString &informative = QString());
    static bool foldIntoOpenBox(const QString &title, const QString &text);
};
