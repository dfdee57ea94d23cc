// Where the adapter library is looked for, in order.
#pragma once

#include <QString>
#include <QStringList>

// The bare library name left to the system loader; never tested for existence.
QString adapterLibraryBareName();

// Every candidate, in search order, for a program in `appDir`: the program's
// directory, "PeakCAN" folders from there upwards (at most five directories),
// the system locations, then the bare name.
QStringList adapterLibraryCandidates(const QString &appDir);
