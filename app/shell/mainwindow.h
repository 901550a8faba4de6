// The application's only top-level window.
//
// For now it holds what start-up and the libraries need: it is `g_mw`, loads
// the UI texts of its language, asks for 1000 x 800, initialises the
// network-camera library, relays that library's events as the signal
// `vexonamEvent`, and finalises the library when a close is accepted.  The docks, tool bars, views and settings come
// with their own parts.
#ifndef NELVA_SHELL_MAINWINDOW_H
#define NELVA_SHELL_MAINWINDOW_H

#include <QMainWindow>

#include "zenam.h"

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Needs the bound libraries (`g_lib`).
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  QSize sizeHint() const override;

  // The language code of the UI texts (empty until the settings load it:
  // English).
  QString language;

  // The network-camera library's event callback; runs on a library thread
  // and only emits `vexonamEvent` on the window given as `ctx`.
  static void VexonamEventCallback(unsigned int event, unsigned int para, void* ctx,
                                   VexonamEventExtra* extra);

 signals:
  void vexonamEvent(unsigned int event, unsigned int para);

 protected:
  void closeEvent(QCloseEvent* event) override;
};

#endif  // NELVA_SHELL_MAINWINDOW_H
