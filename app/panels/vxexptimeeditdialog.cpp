// The exposure-time edit dialog.
#include "panels/vxexptimeeditdialog.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QVBoxLayout>

#include "shell/maploader.h"
#include "shell/vxmessagebox.h"
#include "shell/vxutils.h"

namespace {

// Shared by the boxes so that they line up, whether boxGrid stacks them in rows or sets them side
// by side.
const int kBoxWidth = 100;

// A time split into its units.
struct Parts {
  unsigned int h = 0, m = 0, s = 0, ms = 0, us = 0;
  explicit Parts(unsigned int microseconds) { formatTime(microseconds, h, m, s, ms, us); }
  // 12 ms and 340 µs give 12.34, the form in which the millisecond box takes a time below a
  // second.
  double fractionalMs() const { return ms + us / 1000.0; }
};

QSpinBox* makeBox(int maximum, QWidget* parent) {
  auto* box = new QSpinBox(parent);
  box->setRange(0, maximum);
  box->setFixedWidth(kBoxWidth);
  return box;
}

QLabel* unitLabel(const char* text) { return new QLabel(QString::fromLatin1(text)); }

// Replaces the next "%s" at or after `from`; returns where the next search
// starts.
int fillPlaceholder(QString& text, int from, const QString& with) {
  const int at = text.indexOf(QLatin1String("%s"), from);
  if (at < 0) return from;
  text.replace(at, 2, with);
  // Past the inserted text, so a "%s" within it would not be taken for the next placeholder.
  return at + with.size();
}

}  // namespace

VxExpTimeEditDialog::VxExpTimeEditDialog(long value, long minimum, long maximum, bool milliseconds,
                                         QWidget* parent)
    : QDialog(parent),
      value(value),
      minimum(minimum),
      maximum(maximum),
      milliseconds(milliseconds) {
  setWindowTitle(MapLoader::text("ids_expti"));
  setWindowFlags((windowFlags() & ~Qt::WindowMaximizeButtonHint &
                  ~Qt::WindowContextHelpButtonHint) |
                 Qt::WindowStaysOnTopHint);
  // Kept as members because onAccepted puts the same two texts into its refusal message.
  // getExactTime reads the unit flag, which the initialiser list has already set.
  minText = getExactTime(static_cast<unsigned int>(minimum));
  maxText = getExactTime(static_cast<unsigned int>(maximum));

  auto* rangeName = new QLabel(MapLoader::text("ids_range") + QLatin1Char(':'));
  auto* rangeText =
      new QLabel(QLatin1Char('[') + minText + QStringLiteral(", ") + maxText + QLatin1Char(']'));

  // With the dialog as parent, a box that boxGrid leaves out of the layout still lives as long as
  // the dialog, and onAccepted can read it.
  hoursBox = makeBox(24, this);
  minutesBox = makeBox(59, this);
  secondsBox = makeBox(59, this);
  msBox = new QDoubleSpinBox(this);
  msBox->setRange(0.0, 1000.0);
  msBox->setSingleStep(0.01);
  msBox->setDecimals(2);
  msBox->setFixedWidth(kBoxWidth);
  // Comes after the ranges: a spin box clamps what it is given, and the millisecond box would cut
  // 500 to its default maximum of 99.99.
  fillBoxes(shownMicroseconds(value));

  auto* rangeRow = new QHBoxLayout;
  rangeRow->addWidget(rangeName);
  rangeRow->addStretch();
  rangeRow->addWidget(rangeText);
  auto* boxRow = new QHBoxLayout;
  boxRow->addStretch();
  // The maximum, not the current value, picks the boxes: with a maximum of 5 s, a time of 10 ms
  // still gets a seconds box.
  boxRow->addLayout(boxGrid(shownMicroseconds(maximum)));
  auto* inner = new QVBoxLayout;
  inner->setSpacing(20);
  inner->addLayout(rangeRow);
  inner->addLayout(boxRow);
  auto* group = new QGroupBox;
  group->setLayout(inner);

  auto* cancel = new QPushButton(MapLoader::text("ids_cancel"));
  // Push buttons in a dialog are auto-default, and Cancel comes first in the row; without this,
  // Enter in a box could press Cancel instead of OK.
  cancel->setAutoDefault(false);
  auto* ok = new QPushButton(MapLoader::text("ids_ok"));
  connect(ok, &QPushButton::released, this, &VxExpTimeEditDialog::onAccepted);
  connect(cancel, &QPushButton::released, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cancel);
  buttons->addWidget(ok);

  auto* column = new QVBoxLayout(this);
  column->addWidget(group);
  column->addLayout(buttons);
  // Has to follow the layouts, since the size hint comes from the rows they hold.
  setFixedSize(sizeHint());
}

unsigned int VxExpTimeEditDialog::shownMicroseconds(long long time) const {
  const unsigned int t = static_cast<unsigned int>(time);
  return milliseconds ? t * 1000U : t;
}

QString VxExpTimeEditDialog::getExactTime(unsigned int time) const {
  const Parts p(milliseconds ? time * 1000U : time);
  // The units of the boxes, each part that is not 0; below a minute the
  // milliseconds keep their microseconds.
  QStringList parts;
  if (p.h != 0) parts << QStringLiteral("%1 h").arg(p.h);
  if (p.m != 0) parts << QStringLiteral("%1 min").arg(p.m);
  if (p.s != 0) parts << QStringLiteral("%1 s").arg(p.s);
  // 5,000,100 µs reads "5 s 0.10 ms", but 60,000,100 µs reads just "1 min": from a minute up the
  // microseconds are dropped.
  if (p.us != 0 && p.h == 0 && p.m == 0) {
    parts << QStringLiteral("%1 ms").arg(p.fractionalMs(), 0, 'f', 2);
  } else if (p.ms != 0 || parts.isEmpty()) {
    // Reached with 0 ms when no larger unit was written, so a time of 0 reads "0 ms" rather than
    // an empty text.
    parts << QStringLiteral("%1 ms").arg(p.ms);
  }
  return parts.join(QLatin1Char(' '));
}

void VxExpTimeEditDialog::fillBoxes(unsigned int microseconds) {
  const Parts p(microseconds);
  if (p.h != 0 || p.m != 0 || p.s != 0) {
    // The largest unit and those below it; sub-millisecond digits go.
    if (p.h != 0) hoursBox->setValue(static_cast<int>(p.h));
    if (p.h != 0 || p.m != 0) minutesBox->setValue(static_cast<int>(p.m));
    secondsBox->setValue(static_cast<int>(p.s));
    msBox->setValue(p.ms);
    (p.h != 0 ? hoursBox : p.m != 0 ? minutesBox : secondsBox)->selectAll();
    return;
  }
  msBox->setValue(p.fractionalMs());
  // Selected so that typing replaces the old time at once.
  msBox->selectAll();
}

// Picks one of three arrangements from the maximum's largest unit. The grid is returned without a
// parent; the layout the constructor adds it to takes it over, and the labels get their parent
// once that layout is installed.
QGridLayout* VxExpTimeEditDialog::boxGrid(unsigned int maximumMicroseconds) {
  const Parts p(maximumMicroseconds);
  auto* grid = new QGridLayout;
  grid->setSpacing(5);
  // Boxes of larger units than the maximum's stay hidden (and count).
  hoursBox->setVisible(p.h != 0);
  // Hiding is needed besides leaving a box out of the grid: as a child of the dialog it would
  // otherwise appear at the top left corner, over the layout.
  minutesBox->setVisible(p.h != 0 || p.m != 0);
  secondsBox->setVisible(p.h != 0 || p.m != 0 || p.s != 0);
  if (p.h != 0) {
    // One row per unit, its name on the right.
    grid->addWidget(hoursBox, 0, 0);
    grid->addWidget(unitLabel("(h)"), 0, 1);
    grid->addWidget(minutesBox, 1, 0);
    grid->addWidget(unitLabel("(min)"), 1, 1);
    grid->addWidget(secondsBox, 2, 0);
    grid->addWidget(unitLabel("(s)"), 2, 1);
    grid->addWidget(msBox, 3, 0);
    grid->addWidget(unitLabel("(ms)"), 3, 1);
    return grid;
  }
  if (p.m == 0 && p.s == 0) {
    grid->addWidget(msBox, 0, 0);
    grid->addWidget(unitLabel("(ms)"), 0, 1);
    return grid;
  }
  // One column per unit, its name below.
  QList<QPair<QWidget*, const char*>> columns;
  if (p.m != 0) columns.append({minutesBox, "(min)"});
  columns.append({secondsBox, "(s)"});
  columns.append({msBox, "(ms)"});
  for (int c = 0; c < columns.size(); ++c) {
    grid->addWidget(columns.at(c).first, 0, c);
    grid->addWidget(unitLabel(columns.at(c).second), 1, c);
  }
  return grid;
}

void VxExpTimeEditDialog::onAccepted() {
  // The LL factors keep the sum in 64 bits: 24 hours are 86,400,000,000 µs, far beyond 32 bits.
  long long us = hoursBox->value() * 3600000000LL + minutesBox->value() * 60000000LL +
                 secondsBox->value() * 1000000LL;
  // To the nearest microsecond: 2.01 ms is 2,010 µs, although 2.01 x 1000
  // is a hair below 2010 in binary floating point.
  us += qRound64(msBox->value() * 1000.0);
  // Whole milliseconds, cut and not rounded: 2.50 ms becomes 2.
  if (milliseconds) us /= 1000;
  value = us;
  if (value < minimum || value > maximum) {
    QString text = MapLoader::text("ids_exptimeoutofrange");
    // The inner call runs first, as its result is the outer call's start: the minimum fills the
    // first placeholder, the maximum the next one.
    fillPlaceholder(text, fillPlaceholder(text, 0, minText), maxText);
    VxMessageBox(this, text, 0x80, 0x80).display();
    return;
  }
  accept();
}
