// The count-down dialog.
#include "panels/vxtimerdialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include "shell/maploader.h"

// Shows a fixed-size prompt beside a number that startTimer sets and a repeating one-second QTimer
// lowers; onTimeout stops the timer and closes the dialog as accepted once the number reaches 0.
VxTimerDialog::VxTimerDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(MapLoader::text("IDD_WAIT.t"));
  setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint & ~Qt::WindowContextHelpButtonHint);
  auto* prompt = new QLabel(MapLoader::text("IDD_WAIT.p") + QLatin1Char(':'));
  countLabel = new QLabel;
  countLabel->setFixedSize(120, 40);
  countLabel->setAlignment(Qt::AlignCenter);
  auto* row = new QHBoxLayout(this);
  row->addWidget(prompt);
  row->addWidget(countLabel);
  setFixedSize(sizeHint());
  timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &VxTimerDialog::onTimeout);
}

void VxTimerDialog::startTimer(const int& seconds) {
  remaining = seconds;
  countLabel->setText(QString::number(remaining));
  timer->start(1000);
}

void VxTimerDialog::onTimeout() {
  --remaining;
  countLabel->setText(QString::number(remaining));
  // Started with 3, the label reads 3, 2, 1, 0 and the third tick accepts.
  if (remaining <= 0) {
    timer->stop();
    accept();
  }
}
