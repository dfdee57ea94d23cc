#include "messageboxes.h"

#include "reentranttimer.h"

#include <QAbstractButton>
#include <QPointer>

namespace {

const QString kErrorTitle = QStringLiteral("错误");

struct ErrorBoxState {
    QPointer<QMessageBox> box;
    QString first;
    QString latest;
    int sameRepeats = 0;
    int others = 0;
};

struct State {
    bool nonBlocking = false;
    QList<MessageBoxes::Request> requests;
    QList<QPointer<QMessageBox>> open;
    ErrorBoxState error;
};

State &state() {
    static State s;
    return s;
}

} // namespace

void MessageBoxes::information(QWidget *parent, const QString &title, const QString &text) {
    show(parent, QMessageBox::Information, title, text);
}

void MessageBoxes::warning(QWidget *parent, const QString &title, const QString &text) {
    show(parent, QMessageBox::Warning, title, text);
}

void MessageBoxes::show(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                        const QString &text) {
    State &s = state();
    const bool isError = title == kErrorTitle;
    const bool folded = isError && foldIntoOpenError(text);
    if (s.nonBlocking)
        s.requests.append({icon, title, text, !folded});
    if (folded)
        return;

    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (isError)
        s.error = {box, text, QString(), 0, 0};
    s.open.removeAll(nullptr);
    s.open.append(box);
    if (s.nonBlocking) {
        box->open();
        return;
    }
    // The box's event loop must not freeze the timer whose slot opened it.
    ReentrantTimer::rearmRunning();
    box->exec();
}

bool MessageBoxes::foldIntoOpenError(const QString &text) {
    ErrorBoxState &e = state().error;
    if (!e.box || !e.box->isVisible())
        return false;
    if (text == e.first) {
        ++e.sameRepeats;
    } else {
        ++e.others;
        e.latest = text;
    }
    e.box->setText(errorText(e.first, e.sameRepeats, e.others, e.latest));
    return true;
}

QString MessageBoxes::errorText(const QString &first, int sameRepeats, int others,
                                const QString &latest) {
    QStringList notes;
    if (sameRepeats > 0)
        notes << QStringLiteral("（重复 %1 次）").arg(sameRepeats);
    if (others > 0)
        notes << QStringLiteral("（另有 %1 条错误，最近一条：%2）")
                     .arg(QString::number(others), latest);
    if (notes.isEmpty())
        return first;
    return first + QStringLiteral("\n\n") + notes.join(QLatin1Char('\n'));
}

void MessageBoxes::setNonBlocking(bool on) {
    state().nonBlocking = on;
}

bool MessageBoxes::isNonBlocking() {
    return state().nonBlocking;
}

QList<MessageBoxes::Request> MessageBoxes::requests() {
    return state().requests;
}

void MessageBoxes::clearRequests() {
    state().requests.clear();
}

QList<QMessageBox *> MessageBoxes::openBoxes() {
    QList<QMessageBox *> boxes;
    for (const QPointer<QMessageBox> &box : std::as_const(state().open)) {
        if (box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

void MessageBoxes::closeAll() {
    for (QMessageBox *box : openBoxes())
        box->button(QMessageBox::Ok)->click();
}
