// One setting of a panel shown as two grid rows: its name on the left and
// its value on the right of the first row, a horizontal slider across the
// eight columns of the second.
//
// The value label always shows the slider: panels connect the slider's
// valueChanged to a slot that emits their own signal first and then writes
// the label, so a setter that moves the slider is reported like a user
// move.  GUI thread.
#ifndef NELVA_PANELS_VXSLIDERROW_H
#define NELVA_PANELS_VXSLIDERROW_H

#include <QLabel>
#include <QObject>
#include <QSlider>

class QGridLayout;

struct VxSliderRow {
  QLabel* name = nullptr;
  QSlider* slider = nullptr;
  QLabel* value = nullptr;

  // Makes the three widgets: the text of the key, a slider of the range at
  // the value (at most 16 pixels high), and the value as the label's text.
  // The name label and the slider are named after the key, the value label
  // "<key>/value".
  void build(const char* nameKey, int minimum, int maximum, int initial);
  // The name (column 0, left) on `row`, the value (column 7, right) beside
  // it and the slider on `row` + 1.
  void addTo(QGridLayout* grid, int row) const;
  // A setter's (value, minimum, maximum), used as signed integers: the
  // range first unless minimum and maximum are both 0, then the value
  // (which the slider clamps).
  void setValue(unsigned int value, unsigned int minimum, unsigned int maximum) const;
  void setLabel(int number) const { value->setNum(number); }
  // Every user move, and every setter that changes the value.
  template <class Receiver, class Slot>
  void onChange(Receiver* receiver, Slot slot) const {
    QObject::connect(slider, &QSlider::valueChanged, receiver, slot);
  }
  // The slider's presses and releases as the panel's own.
  template <class Panel>
  void forwardPresses(Panel* panel) const {
    QObject::connect(slider, &QSlider::sliderPressed, panel, &Panel::sliderPressed);
    QObject::connect(slider, &QSlider::sliderReleased, panel, &Panel::sliderReleased);
  }
  // Gives the three to `owner` hidden, out of any layout: they keep their
  // state and answer as if shown.
  void park(QWidget* owner) const;
};

#endif  // NELVA_PANELS_VXSLIDERROW_H
