// A named child widget that a test cannot do without: a missing one ends the
// suite with its name, instead of a null dereference later.
#pragma once

#include <QObject>
#include <QString>

template <typename T> T *requireChild(const QObject *parent, const char *name) {
    T *w = parent->findChild<T *>(QString::fromLatin1(name));
    if (!w)
        qFatal("no widget %s", name);
    return w;
}
