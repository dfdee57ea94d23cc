// Qt's own texts (file dialogs, standard buttons) in the program's language.
#pragma once

class QCoreApplication;

// Installs Qt's Chinese translations, found where this Qt keeps its
// translations; false when they are not there (the texts stay English).
bool installQtTranslations(QCoreApplication *app);
