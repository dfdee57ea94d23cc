// Widgets of the PID configuration page, found the way a user finds them:
// cards by their title, buttons by their text. The style roles replace the
// object names of the cards and of most buttons.
#pragma once

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

// `card` is the object-name stem: current, speed, posSingle, posTriple.
inline QWidget *pidCard(QWidget *page, const QString &card) {
    auto *title = page->findChild<QLabel *>(card + QStringLiteral("Title"));
    return title ? title->parentWidget() : nullptr;
}

inline QPushButton *buttonWithText(QWidget *parent, const QString &text) {
    if (!parent)
        return nullptr;
    for (QPushButton *b : parent->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

inline QPushButton *pidCardButton(QWidget *page, const QString &card, const QString &text) {
    return buttonWithText(pidCard(page, card), text);
}

inline QDoubleSpinBox *pidSpin(QWidget *page, const QString &name) {
    return page->findChild<QDoubleSpinBox *>(name);
}
