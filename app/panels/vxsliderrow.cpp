// The slider rows of the setting panels.
#include "panels/vxsliderrow.h"

#include <QGridLayout>

#include "shell/maploader.h"

// Creates a name label, a slider and a value label, places them in a panel's grid, and later moves
// or parks them. `build` must run first, since the other methods use the widgets it creates. They
// are made without a parent, so `addTo` or `park` has to hand them to an owner.
void VxSliderRow::build(const char* nameKey, int minimum, int maximum, int initial) {
  name = new QLabel(MapLoader::text(nameKey));
  slider = new QSlider(Qt::Horizontal);
  slider->setMaximumHeight(16);
  slider->setRange(minimum, maximum);
  slider->setValue(initial);
  // Takes `initial` as given, so it matches the slider while `initial` lies within the range.
  value = new QLabel(QString::number(initial));
  name->setObjectName(QString::fromLatin1(nameKey));
  slider->setObjectName(QString::fromLatin1(nameKey));
  value->setObjectName(QString::fromLatin1(nameKey) + QStringLiteral("/value"));
}

void VxSliderRow::addTo(QGridLayout* grid, int row) const {
  grid->addWidget(name, row, 0, Qt::AlignLeft);
  grid->addWidget(value, row, 7, Qt::AlignRight);
  grid->addWidget(slider, row + 1, 0, 1, 8);
}

void VxSliderRow::setValue(unsigned int number, unsigned int minimum,
                           unsigned int maximum) const {
  if (minimum != 0 || maximum != 0) slider->setRange(int(minimum), int(maximum));
  slider->setValue(int(number));
}

void VxSliderRow::park(QWidget* owner) const {
  for (QWidget* widget : {static_cast<QWidget*>(name), static_cast<QWidget*>(slider),
                          static_cast<QWidget*>(value)}) {
    widget->setParent(owner);
    // Hidden explicitly, so the widget does not appear when `owner` is shown.
    widget->setHidden(true);
  }
}
