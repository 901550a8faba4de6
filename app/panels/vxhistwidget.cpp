// The histogram widget (tables, level markers, dragging) and its panel.
#include "panels/vxhistwidget.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "shell/main.h"
#include "shell/maploader.h"

namespace {

// A marker is grabbed by a press closer than this, in pixels.
constexpr double kGrabDistance = 3.0;

// Copies `count` tables of 256 bins, an unusable bin (not finite, below 0)
// as 0, and divides them by their common maximum (at least the smallest
// normal float).
void normalise(float (*out)[256], const float (*in)[256], int count) {
  // One maximum for all the tables passed together keeps their heights comparable: with peaks of
  // 400 in one table and 200 in another, the second tops out at 0.5.
  double maximum = 0.0;
  for (int t = 0; t < count; ++t)
    for (int i = 0; i < 256; ++i) {
      const float v = in[t][i];
      out[t][i] = std::isfinite(v) && v > 0.0f ? v : 0.0f;
      maximum = std::max(maximum, double(out[t][i]));
    }
  // Tables without a positive bin would otherwise be divided 0 by 0; with this floor they come out
  // as 0 and draw as a flat line.
  const double divisor = std::max(maximum, double(FLT_MIN));
  for (int t = 0; t < count; ++t)
    for (int i = 0; i < 256; ++i) out[t][i] = float(double(out[t][i]) / divisor);
}

}  // namespace

VxHistWidget::VxHistWidget(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  // Without tracking, move events arrive only while a button is held, and the cursor could not
  // change when it merely passes over a marker.
  setMouseTracking(true);
}

void VxHistWidget::setHistogram(const float (*tables)[256]) {
  // Reads four tables of 256 bins. The three colours share a scale; the fourth, drawn for channel
  // 4, is scaled on its own so that its peak does not flatten theirs.
  normalise(tables_, tables, 3);
  normalise(tables_ + 3, tables + 3, 1);
  update();
}

void VxHistWidget::setHistogramChannel(unsigned char channel) {
  channel_ = channel;
  if (channel == 3) {
    // Channel 3 moves the colours together, so their ranges merge into the widest one: lows 10,
    // 20, 5 and highs 200, 240, 250 become 5 and 250 for all three. The fourth pair is left alone.
    const unsigned short low = std::min({low_[0], low_[1], low_[2]});
    const unsigned short high = std::max({high_[0], high_[1], high_[2]});
    for (int pair = 0; pair < 3; ++pair) {
      low_[pair] = low;
      high_[pair] = high;
    }
    // Selecting channel 3 can change levels, so it is reported like a drag; selecting another
    // channel reports nothing.
    emitLevels();
  }
  update();
}

void VxHistWidget::setLevel(const unsigned short* low, const unsigned short* high) {
  // Both arrays must hold four levels. No levelChanged here, so a receiver can hand levels back
  // without starting a loop.
  std::copy(low, low + 4, low_);
  std::copy(high, high + 4, high_);
  update();
}

// Maps the channel to an index into low_ and high_. Channels 0 to 2 have their own pair; 3 uses
// pair 2, standing for the three colours that move together; 4 uses pair 3. For other channels -1
// means no markers, which the mouse and paint code check before indexing.
int VxHistWidget::levelPair() const {
  if (channel_ <= 2) return channel_;
  if (channel_ <= 4) return channel_ - 1;
  return -1;
}

// Level 100 in a widget 510 pixels wide stands at x = 200; mouseMoveEvent does the reverse.
double VxHistWidget::markerX(int level) const { return level * width() / 255.0; }

void VxHistWidget::emitLevels() {
  // Copies, so that a receiver calling setLevel cannot alter the values while others still read
  // them. The arrays end with this call, so a receiver must not keep the pointers.
  ushort low[4], high[4];
  std::copy(low_, low_ + 4, low);
  std::copy(high_, high_ + 4, high);
  emit levelChanged(low, high);
}

void VxHistWidget::mousePressEvent(QMouseEvent* event) {
  const int pair = levelPair();
  if (event->button() == Qt::LeftButton && pair >= 0 && width() >= 1) {
    const int x = event->x();
    // The low marker is tried first and wins when both are in reach. If the two stand together and
    // the user drags right, the swap in mouseMoveEvent hands the drag to the high marker.
    if (std::abs(x - markerX(low_[pair])) < kGrabDistance)
      lowDrag_ = true;
    else if (std::abs(x - markerX(high_[pair])) < kGrabDistance)
      highDrag_ = true;
  }
  QWidget::mousePressEvent(event);
}

void VxHistWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) lowDrag_ = highDrag_ = false;
  QWidget::mouseReleaseEvent(event);
}

void VxHistWidget::mouseMoveEvent(QMouseEvent* event) {
  const int pair = levelPair();
  const int w = width();
  const int x = event->x();
  // Narrower than a pixel there is no scale to map x to.
  if (pair < 0 || w < 1 || x < 0 || x > w) return;
  // Only the horizontal distance counts, as the markers run down nearly the whole height.
  const bool nearMarker = std::abs(x - markerX(low_[pair])) < kGrabDistance ||
                          std::abs(x - markerX(high_[pair])) < kGrabDistance;
  setCursor(nearMarker ? Qt::SizeHorCursor : Qt::ArrowCursor);
  for (bool* drag : {&lowDrag_, &highDrag_}) {
    if (!*drag) continue;
    // The check of x above keeps this within 0 to 255. The division cuts: at a width of 510, x =
    // 201 gives 100, and 255 needs x = 510.
    const auto level = static_cast<unsigned short>(x * 255 / w);
    (drag == &lowDrag_ ? low_ : high_)[pair] = level;
    if (low_[pair] > high_[pair]) {
      // Dragged past the other marker: the drag goes on with that one.
      std::swap(low_[pair], high_[pair]);
      // With levels 100 and 120, dragging the low marker to 130 leaves 120 and 130 and makes high
      // the dragged one. The loop's second pass then writes 130 to high again, which changes no
      // level.
      std::swap(lowDrag_, highDrag_);
    }
    // Keeps the colour pairs equal while they are dragged as one, so switching to a single colour
    // shows the same range.
    if (channel_ == 3)
      for (int colour = 0; colour < 3; ++colour) {
        low_[colour] = low_[pair];
        high_[colour] = high_[pair];
      }
    update();
    emitLevels();
  }
  QWidget::mouseMoveEvent(event);
}

void VxHistWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int w = width(), h = height();
  painter.fillRect(rect(), Qt::white);
  QFontMetrics metrics = painter.fontMetrics();
  const int fh = metrics.height();

  painter.drawLine(QPointF(0, h - fh), QPointF(w, h - fh));
  // The bottom font height is reserved for the scale: with a height of 120 and a font height of
  // 15, the axis lies at 105 and the ticks end at 110.
  const int tickTop = h - (2 * fh) / 3;
  for (int v = 0; v <= 200; v += 50) {
    const double x = v * w / 255.0;
    painter.drawLine(QPointF(int(x), h - fh), QPointF(int(x), tickTop));
    if (v == 0) continue;
    const QString text = QString::number(v);
    const int textWidth = metrics.horizontalAdvance(text);
    painter.drawText(QRectF(x - textWidth / 2, h - fh, textWidth, fh), Qt::AlignHCenter, text);
  }
  // 0 and 255 are aligned to the widget's edges, not centred on their ticks, since half of the
  // text would be cut off there.
  painter.drawText(QRectF(0, h - fh, metrics.horizontalAdvance(QStringLiteral("0")), fh),
                   Qt::AlignLeft, QStringLiteral("0"));
  painter.drawLine(QPointF(w, h - fh), QPointF(w, tickTop));
  const int endWidth = metrics.horizontalAdvance(QStringLiteral("255"));
  painter.drawText(QRectF(w - endWidth, h - fh, endWidth, fh), Qt::AlignRight,
                   QStringLiteral("255"));

  // The markers are drawn after the curves so that they stay visible on top.
  drawHistogram(painter, metrics, w, h);
  drawLevel(painter, metrics, w, h);
}

void VxHistWidget::drawHistogram(QPainter& painter, QFontMetrics& metrics, int width,
                                 int height) {
  QColor colours[4] = {QColor(255, 0, 0, 100), QColor(0, 255, 0, 100), QColor(0, 0, 255, 100),
                       QColor(192, 192, 192, 100)};
  if (channel_ == 3) {
    // The fills are translucent, so overlapping colours mix and none hides another.
    for (unsigned char table = 0; table < 3; ++table)
      drawHistogramChannel(painter, metrics, colours[table], table, width, height);
  } else if (channel_ <= 4) {
    const unsigned char table = channel_ == 4 ? 3 : channel_;
    drawHistogramChannel(painter, metrics, colours[table], table, width, height);
  }
}

void VxHistWidget::drawHistogramChannel(QPainter& painter, QFontMetrics& metrics, QColor& color,
                                        unsigned char table, int width, int height) {
  const int axis = height - metrics.height();
  QPolygonF curve;
  // 256 bins plus the two corners on the axis that close the area.
  curve.reserve(258);
  for (int i = 0; i < 256; ++i)
    curve << QPointF(i * width / 255.0, (1.0 - double(tables_[table][i])) * axis);
  curve << QPointF(width, axis) << QPointF(0, axis);
  painter.setPen(color);
  painter.setBrush(QBrush(color, Qt::SolidPattern));
  painter.drawPolygon(curve, Qt::OddEvenFill);
}

void VxHistWidget::drawLevel(QPainter& painter, QFontMetrics& metrics, int width, int height) {
  const int pair = levelPair();
  if (pair < 0) return;
  const int fh = metrics.height();
  // The numbers stand at mid-height on the inner sides of the lines, low to the right and high to
  // the left, so they stay inside the widget when the levels are 0 and 255.
  const double textTop = (height - fh) / 2;
  const auto marker = [&](int level, const QColor& colour, bool low) {
    painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const double x = level * width / 255.0;
    painter.drawLine(QPointF(x, 0), QPointF(x, height - fh / 2));
    const QString text = QString::number(level);
    const int textWidth = metrics.horizontalAdvance(text);
    if (low)
      painter.drawText(QRectF(x + 2, textTop, textWidth, fh), Qt::AlignLeft, text);
    else
      painter.drawText(QRectF(x - 2 - textWidth, textTop, textWidth, fh), Qt::AlignRight, text);
  };
  marker(low_[pair], QColor(255, 0, 255), true);
  marker(high_[pair], QColor(0, 255, 255), false);
}

// --- The panel ----------------------------------------------------------------------------

VxHistPanel::VxHistPanel(QWidget* titleBarParent) : VxPanel(nullptr) {
  titleBarParent_ = titleBarParent;
  initPanel();
}

void VxHistPanel::initNavBar() { makeNavBar(":/images/histogram.png", "ids_histogram"); }

void VxHistPanel::initGroupBox() {
  // Created without a parent; the group box adopts it, the list and the buttons when the layout is
  // installed at the end.
  widget_ = new VxHistWidget(nullptr);
  widget_->setFixedHeight(DpiScale(120));
  connect(widget_, &VxHistWidget::levelChanged, this, &VxHistPanel::levelChanged);

  channelBox_ = new QComboBox;
  for (const char* key : {"ids_red", "ids_green", "ids_blue", "ids_rgb"})
    channelBox_->addItem(MapLoader::text(key));
  // Done before the connection below, so filling the list sends no currentIndexChanged from the
  // panel.
  channelBox_->setCurrentIndex(3);
  widget_->setHistogramChannel(3);
  // The choice is only passed on: the widget keeps its channel until setHistogramChannel is
  // called.
  connect(channelBox_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &VxHistPanel::currentIndexChanged);

  defaultsButton_ = new QPushButton(MapLoader::text("ids_defaults"));
  defaultsButton_->setObjectName(QStringLiteral("ids_defaults"));
  autoButton_ = new QPushButton(MapLoader::text("ids_auto"));
  autoButton_->setObjectName(QStringLiteral("ids_auto"));
  connect(defaultsButton_, &QPushButton::clicked, this, &VxHistPanel::clickedHisDft);
  connect(autoButton_, &QPushButton::clicked, this, &VxHistPanel::clickedHisAuto);

  // The channel list above the buttons, which share their row evenly: in
  // the dock's narrow column the three side by side leave a long name of a
  // channel or a button no room in some languages.
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(defaultsButton_, 1);
  buttons->addWidget(autoButton_, 1);
  auto* column = new QVBoxLayout;
  column->addWidget(widget_);
  column->addWidget(channelBox_);
  column->addLayout(buttons);
  groupBox_ = new QGroupBox;
  groupBox_->setLayout(column);
}

void VxHistPanel::hideStatusChanged() { emit histPanelHideStatusChanged(9); }

void VxHistPanel::setHistogram(const float (*tables)[256]) { widget_->setHistogram(tables); }

void VxHistPanel::setLevel(const unsigned short* low, const unsigned short* high) {
  widget_->setLevel(low, high);
}

void VxHistPanel::setHistogramChannel(unsigned char channel) {
  widget_->setHistogramChannel(channel);
}

void VxHistPanel::setHistMode(int mode) {
  // The list is connected by now, so clearing and refilling it emits currentIndexChanged on the
  // way: -1 for the emptied list, 0 for the first new entry, then 3 in mode 0.
  channelBox_->clear();
  if (mode == 1) {
    channelBox_->addItem(MapLoader::text("ids_gray"));
    // The single entry has index 0 but stands for channel 4, so in this mode an index from the
    // list is not the channel number.
    widget_->setHistogramChannel(4);
  } else if (mode == 0) {
    for (const char* key : {"ids_red", "ids_green", "ids_blue", "ids_rgb"})
      channelBox_->addItem(MapLoader::text(key));
    channelBox_->setCurrentIndex(3);
    widget_->setHistogramChannel(3);
  }
}
