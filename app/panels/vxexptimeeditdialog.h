// The dialog in which the user types an exact exposure time instead of
// moving the exposure-time slider.
//
// It shows the allowed range as text and one box per time unit, down to the
// largest unit of the maximum; the boxes of larger units are hidden but
// still count.  OK checks the entered time against the range: a time
// outside it is refused with a message and the dialog stays open; a time
// inside it is kept in `value` and the dialog accepts.  Times are
// microseconds, or milliseconds with the millisecond flag; the texts and
// the first box values come from the time as an unsigned 32-bit count of
// microseconds (up to about 71.6 minutes), the entered time is 64-bit.
// Created on the stack for one showing.  GUI thread.
#ifndef NELVA_PANELS_VXEXPTIMEEDITDIALOG_H
#define NELVA_PANELS_VXEXPTIMEEDITDIALOG_H

#include <QDialog>
#include <QString>

class QDoubleSpinBox;
class QGridLayout;
class QSpinBox;

class VxExpTimeEditDialog : public QDialog {
  Q_OBJECT

 public:
  VxExpTimeEditDialog(long value, long minimum, long maximum, bool milliseconds, QWidget* parent);

  // A time of the dialog's unit as the range shows it, in the units of the
  // boxes: "5 s", "0.10 ms", "1 min 1 s 500 ms", "1 h".
  QString getExactTime(unsigned int time) const;
  // OK: takes the entered time, refuses it outside the range.
  void onAccepted();

  QString minText;
  QString maxText;
  // The time given at construction; after OK, the entered time.
  long long value;
  long long minimum;
  long long maximum;
  bool milliseconds;
  QSpinBox* hoursBox = nullptr;
  QSpinBox* minutesBox = nullptr;
  QSpinBox* secondsBox = nullptr;
  QDoubleSpinBox* msBox = nullptr;

 private:
  // The time in microseconds, as the dialog shows it.
  unsigned int shownMicroseconds(long long time) const;
  void fillBoxes(unsigned int microseconds);
  QGridLayout* boxGrid(unsigned int maximumMicroseconds);
};

#endif  // NELVA_PANELS_VXEXPTIMEEDITDIALOG_H
