// The count-down the dock shows while the camera asks the user to wait: a
// text and the seconds left, counting down once a second; at 0 the dialog
// closes by itself as accepted.  Created on the stack for one showing.
// GUI thread.
#ifndef NELVA_PANELS_VXTIMERDIALOG_H
#define NELVA_PANELS_VXTIMERDIALOG_H

#include <QDialog>

class QLabel;
class QTimer;

class VxTimerDialog : public QDialog {
  Q_OBJECT

 public:
  explicit VxTimerDialog(QWidget* parent);

  // Shows the seconds and starts counting down.
  void startTimer(const int& seconds);
  // One tick: one second less; at 0 or below the dialog accepts.
  void onTimeout();

  QLabel* countLabel = nullptr;
  int remaining = 0;
  QTimer* timer = nullptr;
};

#endif  // NELVA_PANELS_VXTIMERDIALOG_H
