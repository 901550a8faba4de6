// Start-up and shutdown of the application, its build constants and globals.
#include "shell/main.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

#include "camera/vxlibloader.h"
#include "livestitch/stitchending.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"
#include "shell/quitsignals.h"
#include "shell/regularfile.h"
#include "shell/windowmanager.h"

#ifndef NELVA_ORG_DOMAIN
#define NELVA_ORG_DOMAIN "halvorn.example"
#endif

const LanguageEntry g_langarr[19] = {
    {"en", U"English"},
    {"bg", U"Bulgarian (\u0411\u044a\u043b\u0433\u0430\u0440\u0441\u043a\u0438)"},
    {"ca", U"Catalan (Catal\u00e0)"},
    {"fr", U"French (Fran\u00e7ais)"},
    {"de", U"German (Deutsch)"},
    {"id", U"Indonesian (Bahasa Indonesia)"},
    {"it", U"Italian (Italiano)"},
    {"ja", U"Japanese (\u65e5\u672c\u8a9e)"},
    {"ko", U"Korean (\ud55c\uad6d\uc5b4)"},
    {"pl", U"Polish (Polski)"},
    {"pt", U"Portuguese (Portugu\u00eas)"},
    {"ptbr", U"Portuguese Brazil (Portugu\u00eas (Brasil))"},
    {"ru", U"Russian (\u0420\u0443\u0441\u0441\u043a\u0438\u0439)"},
    {"hans", U"Simplified Chinese (\u7b80\u4f53\u4e2d\u6587)"},
    {"es", U"Spanish (Espa\u00f1ol)"},
    {"th", U"Thai (\u0e44\u0e17\u0e22)"},
    {"hant", U"Traditional Chinese (\u7e41\u9ad4\u4e2d\u6587)"},
    {"tr", U"Turkish (T\u00fcrk\u00e7e)"},
    {"uk", U"Ukrainian (\u0423\u043a\u0440\u0430\u0457\u043d\u0441\u044c\u043a\u0430)"},
};
int g_langcnt = 0;
int g_zoomcnt = 0;
int g_zoom[13] = {10, 15, 20, 25, 33, 50, 67, 75, 100, 150, 200, 300, 400};
MapLoader* g_ml = nullptr;
MainWindow* g_mw = nullptr;
VXLibLoader* g_lib = nullptr;
const int TOOLBARSIZE = 22;
const int ICONBUTTONHEIGHT = 48;

const char* get__SVNREVISION() { return "22149.20230223"; }
const char* get__APP_NAME() { return "NELVA"; }
const char* get__CFG_NAME() { return "NELVA"; }
const char* get__APP_ORG_NAME() { return "Halvorn"; }
const char* get__APP_ORG_DOMAIN() { return NELVA_ORG_DOMAIN; }
const char* get__LIB_VEXOCAM() { return "zecam"; }
const char* get__LIB_VEXONAM() { return "zenam"; }
const char* get__APP_VERSION() { return "2.1"; }
int g__EXTRA_BAR() { return 1; }
int get__SUPPORT_SCAM() { return 1; }
int get__SUPPORT_NAM() { return 1; }

int DpiScale(int pixels) { return pixels; }

QPoint startupWindowPosition(const QRect& desktop) {
  // Integer division truncates toward zero: a 799 x 599 desktop gives
  // (-100, -100).  The desktop's own origin counts, so a virtual desktop
  // that begins left of or above the primary screen is centred too.
  return QPoint(desktop.left() + (desktop.width() - 1000) / 2,
                desktop.top() + (desktop.height() - 800) / 2);
}

void placeStartupWindow(QWidget& window) {
  // Without an explicit size a window opens at its size hint cut to two
  // thirds of the screen, or smaller.
  window.resize(1000, 800);
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen) window.move(startupWindowPosition(screen->virtualGeometry()));
  // Where nothing would maximise it, the window takes the screen's
  // available area itself.
  if (screen && !windowSystemMaximises()) window.setGeometry(screen->availableGeometry());
  window.setWindowState(Qt::WindowMaximized);
}

int exe_main(int argc, char** argv) {
  g_langcnt = 19;
  g_zoomcnt = 13;
  QCoreApplication::setOrganizationName(QString::fromUtf8(get__APP_ORG_NAME()));
  QCoreApplication::setOrganizationDomain(QString::fromUtf8(get__APP_ORG_DOMAIN()));
  QCoreApplication::setApplicationName(QString::fromUtf8(get__APP_NAME()));
  QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);

  QApplication app(argc, argv);
  // Without its icon file the program has an empty icon, silently; one
  // that is no regular file would block the first paint of the window.
  const QString icon = QCoreApplication::applicationFilePath() + ".png";
  if (isRegularFile(icon)) QApplication::setWindowIcon(QIcon(icon));

  VXLibLoader loader;
  // A library without a function the application calls would crash it at
  // the first call: it does not start then, as without the library.
  if (!loader.initLoader() || !loader.missingCalledEntries().isEmpty()) return -1;

  // Filled by the main window once it knows the language.
  MapLoader texts;

  int code = 0;
  {
    MainWindow window(nullptr);
    placeStartupWindow(window);
    app.installEventFilter(&window);
    window.show();
    // A shutdown, a logout or Ctrl+C loses nothing the user confirmed.
    QuitSignals quitSignals([&window] { window.quitWithoutQuestions(); });
    code = app.exec();
  }
  // Panoramas still being finished went with their tabs; their threads end
  // with the blends they had in work.
  StitchEnding::waitForAll();
  return code;
}
