// Where file dialogs start and what they suggest: the folder the user last
// chose a file in (else the documents folder), and a name that says which
// motor and when.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

class FileLocations {
public:
    // "axelon-0x01-20261220-153000.csv": the node, the local date and time.
    static QString suggestedName(uint8_t node, const QString &suffix,
                                 const QDateTime &at = QDateTime::currentDateTime());
    // The folder the next dialog opens in.
    static QString startFolder();
    // The start folder joined with the suggested name.
    static QString suggestedPath(uint8_t node, const QString &suffix);
    // Remembers the folder of a chosen file; an empty path (cancelled) changes nothing.
    static void remember(const QString &chosenPath);
};
