// The application's settings file, NELVA.conf in the organisation's folder
// of the user's configuration folder, as every part of the application
// opens it.
//
// Qt reads that file and, as fallbacks, the organisation's file beside it
// and both files in each system configuration folder; a write locks the
// user's file through "<file>.lock".  Only a regular file (or none) is
// read there: opening a FIFO would hold the application for good, a
// device would feed it without end.  When the user's file or its lock is
// of another kind, the settings of this run live in a private file that
// goes with the run: nothing there is read or replaced.  When a fallback
// is, the user's file is read alone.  Each such file leaves one line on
// stderr, once a run.  GUI thread.
#ifndef NELVA_SHELL_SETTINGSFILE_H
#define NELVA_SHELL_SETTINGSFILE_H

#include <QSettings>
#include <memory>

std::unique_ptr<QSettings> openApplicationSettings();

#endif  // NELVA_SHELL_SETTINGSFILE_H
