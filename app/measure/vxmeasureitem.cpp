// The pen editors of a shape property.
#include "measure/vxmeasureitem.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QSpinBox>

namespace {

constexpr QSize kSwatchIcon(64, 16);

QPixmap colorSwatch(const QColor& color) {
  QPixmap swatch(64, 14);
  swatch.fill(color);
  return swatch;
}

// A sample stroke of the style across an icon.
QPixmap styleSample(ePenStyle style) {
  static const Qt::PenStyle kQtStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                           Qt::DashDotLine, Qt::DashDotDotLine};
  QPixmap sample(kSwatchIcon);
  sample.fill(Qt::transparent);
  QPainter painter(&sample);
  painter.setPen(QPen(Qt::black, 2, kQtStyles[style]));
  painter.drawLine(2, kSwatchIcon.height() / 2, kSwatchIcon.width() - 3, kSwatchIcon.height() / 2);
  return sample;
}

bool sameRgb(const QColor& a, const QColor& b) {
  return a.red() == b.red() && a.green() == b.green() && a.blue() == b.blue();
}

}  // namespace

const QStringList& VxMeasureItem::colorNames() {
  static const QStringList names = {
      "red",      "brown",  "darkred",    "orangered", "pink",        "deeppink", "purple",
      "indigo",   "yellow", "gold",       "darkgreen", "forestgreen", "green",    "lime",
      "darkblue", "blue",   "mediumblue", "lightblue", "gray",        "black",    "white"};
  return names;
}

VxMeasureItem::VxMeasureItem(eItemType kind, QWidget* parent) : QWidget(parent), kind_(kind) {
  setMinimumWidth(90);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  switch (kind_) {
    case eItemPenWidth:
      width_ = new QSpinBox(this);
      width_->setRange(0, 8);
      connect(width_, QOverload<int>::of(&QSpinBox::valueChanged), this,
              &VxMeasureItem::contentChanged);
      layout->addWidget(width_);
      break;
    case eItemPenColor:
      list_ = new QComboBox(this);
      list_->setIconSize(kSwatchIcon);
      for (const QString& name : colorNames()) list_->addItem(colorSwatch(QColor(name)), QString());
      break;
    case eItemPenStyle:
      list_ = new QComboBox(this);
      list_->setIconSize(kSwatchIcon);
      for (int style = ePenSolid; style <= ePenDashDotDot; ++style)
        list_->addItem(styleSample(ePenStyle(style)), QString());
      break;
    default:
      break;
  }
  if (list_) {
    connect(list_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VxMeasureItem::contentChanged);
    layout->addWidget(list_);
  }
}

void VxMeasureItem::setContent(const int& width) {
  if (kind_ == eItemPenWidth) width_->setValue(width);
}

void VxMeasureItem::getContent(int* width) const {
  if (kind_ == eItemPenWidth && width) *width = width_->value();
}

void VxMeasureItem::setContent(const QColor& color) {
  if (kind_ != eItemPenColor) return;
  int index = 0;
  for (int i = 0; i < colorNames().size(); ++i) {
    if (sameRgb(QColor(colorNames().at(i)), color)) {
      index = i;
      break;
    }
  }
  list_->setCurrentIndex(index);
}

void VxMeasureItem::getContent(QColor* color) const {
  if (kind_ == eItemPenColor && color) *color = QColor(colorNames().at(list_->currentIndex()));
}

void VxMeasureItem::setContent(const ePenStyle& style) {
  if (kind_ == eItemPenStyle && style >= ePenSolid && style <= ePenDashDotDot)
    list_->setCurrentIndex(style);
}

void VxMeasureItem::getContent(ePenStyle* style) const {
  if (kind_ == eItemPenStyle && style) *style = ePenStyle(list_->currentIndex());
}
