// Start-up of the application: the entry point, the build constants and
// the globals the rest of the application reads.
#ifndef NELVA_SHELL_MAIN_H
#define NELVA_SHELL_MAIN_H

#include <QPoint>
#include <QRect>

class MainWindow;
class MapLoader;
struct VXLibLoader;

// Runs the application: binds the libraries, builds and shows the main
// window and runs the event loop.  The exit code: the event loop's, or -1
// when a library is missing or lacks a function the application calls.
class QWidget;

int exe_main(int argc, char** argv);

// Where the main window is placed before it is maximised, so that restoring
// it centres a 1000 x 800 window on the whole virtual desktop.
QPoint startupWindowPosition(const QRect& desktop);
// Gives the window its start-up geometry and state, as the program shows
// it: 1000 x 800 at `startupWindowPosition`, then maximised.  Where nothing
// maximises it (an X server without a window manager, the offscreen
// platform), it is given the primary screen's available area instead.
void placeStartupWindow(QWidget& window);

// Build constants.
const char* get__SVNREVISION();
const char* get__APP_NAME();
const char* get__CFG_NAME();
const char* get__APP_ORG_NAME();
const char* get__APP_ORG_DOMAIN();
const char* get__LIB_VEXOCAM();
const char* get__LIB_VEXONAM();
const char* get__APP_VERSION();
int g__EXTRA_BAR();
int get__SUPPORT_SCAM();
int get__SUPPORT_NAM();

// Fixed pixel sizes of the user interface pass through here, so that a
// scale factor would act in one place.  Returns its argument.
int DpiScale(int pixels);

// One entry of the language table: the code names the language file.
struct LanguageEntry {
  const char* code;
  const char32_t* name;  // shown through QString::fromUcs4
};

// Written at start-up, read on the GUI thread.
extern const LanguageEntry g_langarr[19];  // the languages, English first
extern int g_langcnt;  // entries of the language table
extern int g_zoomcnt;  // entries of g_zoom
extern int g_zoom[13];  // zoom steps in percent
extern MapLoader* g_ml;
extern MainWindow* g_mw;
extern VXLibLoader* g_lib;
extern const int TOOLBARSIZE;  // icon edge of the main tool bar
extern const int ICONBUTTONHEIGHT;  // height of the panels' icon buttons

#endif  // NELVA_SHELL_MAIN_H
