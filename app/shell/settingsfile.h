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
// is, the user's file is read alone.
//
// A settings file is outside input too: one of more than 256 KiB or 5,000
// lines, far beyond what the application writes, would cost every start
// and every write its whole size in time and memory (Qt reads every key
// and writes the file whole), and a value Qt stored as "@Variant(...)"
// that claims more than memory holds would end the program as Qt reads
// it.  A fallback of either kind is left out (the user's file is read
// alone).  Each such file leaves one line on stderr, once a run.  GUI
// thread.
//
// The application's own keys are written with changeApplicationSettings,
// each time the user confirms a change: whole or not at all, a copy of the
// file changed beside it and renamed into place, so a crash, a kill or a
// power cut at any moment leaves either the file as it was or as it is now.
#ifndef NELVA_SHELL_SETTINGSFILE_H
#define NELVA_SHELL_SETTINGSFILE_H

#include <QSettings>
#include <functional>
#include <memory>

#include "shell/filereplacement.h"

std::unique_ptr<QSettings> openApplicationSettings();

// Looks at the user's file at start, before the settings are first read:
// beyond the bounds above, or holding a value Qt cannot read, it is kept
// beside itself as "<file>.broken"
// (".broken.1" and on when that is taken) and the settings start afresh;
// when it cannot be moved, the run's settings live in a private file as
// for a file of another kind.  The run's own writes may take the file
// past the bounds later: it is not looked at again before the next start.
void boundApplicationSettings();

// Hands `change` the settings of a copy of the file (every key, the camera
// groups included), then puts the copy in the file's place.  Keys written
// meanwhile by another settings object or process are kept: the copy is
// made under the file's lock, the one Qt's own writes take.
WriteResult changeApplicationSettings(const std::function<void(QSettings&)>& change);

#endif  // NELVA_SHELL_SETTINGSFILE_H
