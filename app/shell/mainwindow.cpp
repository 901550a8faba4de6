// The main window: construction, the library callback and closing.
#include "shell/mainwindow.h"

#include <QCloseEvent>

#include "camera/vxlibloader.h"
#include "shell/main.h"
#include "shell/maploader.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  g_mw = this;
  // Every text key resolves from here on.
  if (g_ml) g_ml->init();
  // The network-camera library reports to this window from now on.
  g_lib->Vexonam_Init(&MainWindow::VexonamEventCallback, this);
  g_lib->Vexonam_PriFlag(0, 1);
  if (!get__SUPPORT_NAM()) g_lib->Vexonam_PriFlag(0, 2);
}

MainWindow::~MainWindow() {
  if (g_mw == this) g_mw = nullptr;
}

QSize MainWindow::sizeHint() const { return QSize(1000, 800); }

void MainWindow::VexonamEventCallback(unsigned int event, unsigned int para, void* ctx,
                                      VexonamEventExtra* /*extra*/) {
  // Emitting is safe from any thread; receivers on the GUI thread get the
  // event queued.
  if (auto* window = static_cast<MainWindow*>(ctx)) emit window->vexonamEvent(event, para);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  g_lib->Vexonam_Fini();
  QMainWindow::closeEvent(event);
}
