/*
 * Turns requests for message boxes into either a new box or an update of one already open.
 * Information, warning and result requests all end in show, which first tries to fold the request
 * into an open box and creates a box only if that fails. Questions bypass folding, since each
 * needs its own answer. One function-local state holds the test switches, the recorded requests
 * and the list of open boxes. A box must enter that list before its event loop starts, because
 * requests arriving inside the loop look for it there.
 */
#include "messageboxes.h"

#include "reentranttimer.h"

#include <QAbstractButton>
#include <QPointer>

#include <algorithm>

namespace {

const QString kErrorTitle = QStringLiteral("错误");

// An open box and what was folded into it.
struct OpenBox {
    // Becomes null when the box is destroyed, so an entry may outlive its box; readers check it
    // before use.
    QPointer<QMessageBox> box;
    QString title;
    QString first;
    // Stays empty until a request with a text other than the first one is folded in.
    QString latest;
    int sameRepeats = 0;
    int others = 0;
};

struct State {
    bool nonBlocking = false;
    bool questionAnswer = false;
    QList<MessageBoxes::Request> requests;
    QList<OpenBox> open;
};

State &state() {
    // Built on first use and kept for the whole run, so every caller shares the same lists and
    // switches.
    static State s;
    return s;
}

} // namespace

void MessageBoxes::information(QWidget *parent, const QString &title, const QString &text) {
    show(parent, QMessageBox::Information, title, text);
}

void MessageBoxes::warning(QWidget *parent, const QString &title, const QString &text,
                           const QString &informative) {
    show(parent, QMessageBox::Warning, title, text, informative);
}

void MessageBoxes::result(QWidget *parent, bool success, const QString &done,
                          const QString &failed) {
    if (success)
        information(parent, QStringLiteral("成功"), done);
    else
        warning(parent, QStringLiteral("失败"), failed);
}

bool MessageBoxes::question(QWidget *parent, const QString &title, const QString &text) {
    State &s = state();
    if (s.nonBlocking) {
        // Recorded as having its own box although none is created in this mode; the preset answer
        // is returned at once.
        s.requests.append({QMessageBox::Question, title, text, QString(), true});
        return s.questionAnswer;
    }
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    // Closing the box with Escape counts as No, so only an explicit Yes returns true.
    box.setEscapeButton(QMessageBox::No);
    // The box lives on the stack, and its entry goes null when this function returns. Until then,
    // a message with the same title and text folds into the question.
    s.open.append({&box, title, text, QString(), 0, 0});
    ReentrantTimer::rearmRunning();
    return box.exec() == QMessageBox::Yes;
}

void MessageBoxes::setQuestionAnswer(bool yes) {
    state().questionAnswer = yes;
}

void MessageBoxes::show(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                        const QString &text, const QString &informative) {
    State &s = state();
    // Folding is tried before recording because the record states whether the request got a box of
    // its own.
    const bool folded = foldIntoOpenBox(title, text);
    if (s.nonBlocking)
        s.requests.append({icon, title, text, informative, !folded});
    if (folded)
        return;

    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setInformativeText(informative);
    // The box deletes itself when closed, so the pointer must not be used after exec returns.
    box->setAttribute(Qt::WA_DeleteOnClose);
    s.open.append({box, title, text, QString(), 0, 0});
    if (s.nonBlocking) {
        box->open();
        return;
    }
    // The box's event loop must not freeze the timer whose slot opened it.
    ReentrantTimer::rearmRunning();
    box->exec();
}

// An error joins the open error box whatever its text; any other box joins
// an open one of the same title and text. Either way a flood of one reply
// cannot stack boxes (each with an event loop of its own) without bound.
bool MessageBoxes::foldIntoOpenBox(const QString &title, const QString &text) {
    QList<OpenBox> &open = state().open;
    // Stale entries go first. The visibility test matters besides the null test, since a closed
    // box can still exist while its deletion is pending, and text folded into it would never be
    // seen.
    open.removeIf([](const OpenBox &o) { return !o.box || !o.box->isVisible(); });
    const bool isError = title == kErrorTitle;
    const auto match = std::find_if(open.begin(), open.end(), [&](const OpenBox &o) {
        return o.title == title && (isError || o.first == text);
    });
    if (match == open.end())
        return false;
    OpenBox &e = *match;
    // For boxes that are not errors, the match already required equal text, so they only reach
    // this branch.
    if (text == e.first) {
        ++e.sameRepeats;
    } else {
        ++e.others;
        e.latest = text;
    }
    // The text is rebuilt from the counters and not appended to, so it stays short however many
    // requests arrive.
    e.box->setText(errorText(e.first, e.sameRepeats, e.others, e.latest));
    return true;
}

// For example, an error A followed by A, B and C has one repeat, two others and C as the latest:
// the box shows A, an empty line, a note with 1 and a note with 2 and C. With both counts zero the
// text is returned unchanged.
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
    for (const OpenBox &o : std::as_const(state().open)) {
        if (o.box && o.box->isVisible())
            boxes.append(o.box);
    }
    return boxes;
}

void MessageBoxes::closeAll() {
    // The loop walks a separate list, so clicks that alter the shared one do not disturb it.
    for (QMessageBox *box : openBoxes()) {
        // A question has no OK button and is closed through its escape button, No, so closing
        // everything never confirms anything.
        QAbstractButton *close = box->button(QMessageBox::Ok);
        (close ? close : box->escapeButton())->click();
    }
}
