// Qt's own texts in the language of the application's texts: the labels,
// buttons and column heads of Qt's file dialog, its standard buttons and
// the context menus of its editors.
//
// The application's texts come from its language files (shell/maploader.h);
// what Qt's widgets write themselves comes from Qt's catalogues, which the
// system keeps in its translations folder (Debian's qttranslations5-l10n).
// A language Qt has no catalogue for keeps Qt's English texts.  GUI thread.
#ifndef NELVA_SHELL_QTTRANSLATIONS_H
#define NELVA_SHELL_QTTRANSLATIONS_H

#include <QString>
#include <QStringList>

class QObject;

// Qt's locale names for a code of the language table, best first: none for
// English (Qt's own texts are English) and for a code outside the table;
// for Portuguese the European catalogue, then the Brazilian one for the
// texts the European one lacks.
QStringList qtCatalogueLocales(const QString& code);

// The system's folder of Qt's catalogues.
QString qtTranslationsFolder();

// Loads the catalogues of the language (qt_<locale>.qm, which names the
// module catalogues it draws on) from the folder and installs them in the
// application, owned by `owner`: they are removed again when it goes.
// Returns how many were installed; 0 leaves Qt's texts English.
int installQtTranslations(const QString& code, QObject* owner,
                          const QString& folder = qtTranslationsFolder());

#endif  // NELVA_SHELL_QTTRANSLATIONS_H
