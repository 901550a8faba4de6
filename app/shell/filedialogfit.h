// Qt's own file dialog made to show its texts whole in every language.
//
// Qt sizes the dialog for English: its columns for English titles and
// English samples of a type and a size ("mp3Folder", "128.88 GB"), its
// side bar for English place names, its window for short type entries.  A
// language's words, and the type entries that name their patterns, are
// often longer.  GUI thread.
#ifndef NELVA_SHELL_FILEDIALOGFIT_H
#define NELVA_SHELL_FILEDIALOGFIT_H

#include <QSize>

class QFileDialog;

// Sizes the dialog, before it is shown, for what it will show: the window
// at least `minimum` and wide enough for each type entry (not wider than
// its screen), each column for its title.  Once shown, each column widens
// to what the folder shows as the folder's model reads it (on a thread of
// its own, filling in sizes and types as it goes) and again whenever it
// shows more or another folder, and the side bar to its places.  Nothing
// narrows again, so nothing the user looks at shrinks as details come in.
void fitFileDialog(QFileDialog& dialog, QSize minimum);

#endif  // NELVA_SHELL_FILEDIALOGFIT_H
