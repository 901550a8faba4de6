// The shape base: defaults, points, hit tests, moves and flips inside the
// image, labels, the snapshot record and the common painting.
#include "measure/vxshape.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <vector>

#include "measure/vxlabellayouts.h"
#include "measure/vxshapegeometry.h"
#include "shell/main.h"
#include "shell/maploader.h"
#include "shell/vxappcontext.h"
#include "shell/vxutils.h"

// Both sides are 0 until an image's size is written here. The flips and adjustDiff read them, and
// all threads share the one pair, unlike the offset and paint area below.
double VxShape::m_fW = 0.0;
double VxShape::m_fH = 0.0;
thread_local QPointF VxShape::m_offset;
thread_local QRectF VxShape::s_paintArea;
thread_local quint64 VxShape::t_hitGeneration = 0;

namespace {

// The table in force on this thread, or null when new shapes ask VxAppContext for their pens. It
// is only borrowed: the table must outlive the Use that set it.
thread_local const VxShape::PenTable* t_pens = nullptr;

// How far from its outline, in image pixels, a press still catches a shape.
constexpr int kHitTolerance = 5;

// The zoom shapes are drawn at: the current view's (0 when no view is
// current), or the one a saved image is drawn with.
double currentViewScale() { return VxAppContext::current().viewScale(); }

QString twoDecimals(double value) { return QString::number(value, 'f', 2); }

// The axis a flip mirrors about: the image side minus one, rounded down to
// an even number (1920 gives 1918, 1921 gives 1920).
double flipAxis(double side) {
  // The bounds keep the cast to long long defined; NaN, infinity and sizes beyond 1e9 give the
  // axis 0.
  if (!std::isfinite(side) || side < -1e9 || side > 1e9) return 0.0;
  return 2.0 * ((static_cast<long long>(std::trunc(side)) - 1) / 2);
}

QPointF pointAt(const QList<QPointF>& points, int i) {
  return i >= 0 && i < points.size() ? points.at(i) : QPointF(0, 0);
}

}  // namespace

VxShape::PenTable::PenTable() {
  // The pens are appended in the order of the enumeration because pen() looks one up by the kind's
  // number. A kind placed among these must keep the numbers without gaps.
  for (int kind = eRect; kind <= eCalibrationLine; ++kind)
    pens_ << VxAppContext::current().shapeProperty(eShapeType(kind));
}

// Each Use remembers the table before it and puts it back when destroyed, so nested ones must end
// in reverse order, as scoped objects do.
VxShape::PenTable::Use::Use(const PenTable& table) : previous_(t_pens) { t_pens = &table; }
VxShape::PenTable::Use::~Use() { t_pens = previous_; }

tagShapeProperty VxShape::PenTable::pen(eShapeType kind) const { return pens_.value(kind); }

VxShape::VxShape(eShapeType kind) : kind_(kind), font_(QGuiApplication::font()) {
  font_.setPixelSize(20);
  // The cross lines have no default pen of their own: they draw with the
  // line's.
  const eShapeType penKind = kind > eCalibrationLine ? eArbLine : kind;
  // A table in force on this thread wins, so a shape made off the GUI thread does not touch the
  // main window's settings.
  const tagShapeProperty pen =
      t_pens ? t_pens->pen(penKind) : VxAppContext::current().shapeProperty(penKind);
  color_ = pen.color;
  // The settings file is outside input: the width keeps to the editor's
  // range and an unknown style draws solid.
  penWidth_ = std::clamp(pen.width, 0, 8);
  penStyle_ = pen.style >= ePenSolid && pen.style <= ePenDashDotDot ? pen.style : ePenSolid;
}

// Each field taken over is named here by hand, so a new member that a copy needs must be added to
// this list. The hit cache and the label texts are left out: the copy starts without them and
// works them out when first asked.
VxShape::VxShape(const VxShape* other)
    : kind_(other->kind_),
      labelOffset_(other->labelOffset_),
      hitRegion_(other->hitRegion_),
      name_(other->name_),
      penStyle_(other->penStyle_),
      regionDirty_(other->regionDirty_),
      visible_(other->visible_),
      locked_(other->locked_),
      focused_(other->focused_),
      penWidth_(other->penWidth_),
      pts_(other->pts_),
      distPts_(other->distPts_),
      externPts_(other->externPts_),
      resizeRects_(other->resizeRects_),
      supportedLabels_(other->supportedLabels_),
      shownLabels_(other->shownLabels_),
      color_(other->color_) {}

VxShape::~VxShape() = default;

// The copy constructor leaves the font at its default, so it is handed over here, already sized if
// it was asked for at this zoom. The caller owns the result.
VxShape* VxShape::paintCopy() const {
  VxShape* copy = clone();
  copy->font_ = font_;
  return copy;
}

const QFont& VxShape::font() const {
  // Labels keep their size on screen at every zoom.
  const double scale = currentViewScale();
  // The size is divided by the zoom that the painter multiplies back: at scale 2 the font has 10
  // points, at 0.5 it has 40. Without a view the scale is 0 and the font stays as it was.
  if (scale > 0 && font_.pointSizeF() != 20 / scale) font_ = resized(font_, 20 / scale);
  return font_;
}

QFont VxShape::resized(const QFont& font, double points) {
  // The shapes of a thread share one font a size: a zoom does not make a
  // font for each of hundreds of thousands of them.
  struct Sized {
    QFont from;
    double points;
    QFont to;
  };
  thread_local std::vector<Sized> sizes;
  for (const Sized& size : sizes)
    if (size.points == points && size.from == font) return size.to;
  // The list is searched linearly, so it is emptied once it holds 16 sizes. Fonts are returned by
  // value, so those already handed out are not affected.
  if (sizes.size() >= 16) sizes.clear();
  QFont to = font;
  to.setPointSizeF(points);
  sizes.push_back({font, points, to});
  return to;
}

// Callers run this before they write the new value, so the watcher is called while the shape still
// holds the old one. Nothing may read the caches between this call and the write: they would be
// refilled from the old value and marked as known.
void VxShape::changed() {
  hitCache_.outlineKnown = hitCache_.bandKnown = hitCache_.labelKnown = false;
  rowTexts_.known = false;
  ++t_hitGeneration;
  notify();
}

void VxShape::notify() {
  // The flag is set before the watcher is called, so further edits, or a notice raised from within
  // the watcher, stop here until takeChange clears it.
  if (changed_) return;
  changed_ = true;
  if (watcher_) watcher_->shapeChanged(this);
}

QRectF VxShape::bodyReach() {
  if (!hitCache_.outlineKnown) {
    hitCache_.outline = outlineBounds();
    hitCache_.outlineKnown = true;
  }
  // A hit band reaches less than twice its tolerance past the outline.
  constexpr double kBandReach = 2 * kHitTolerance + 2;
  // The margin is 2 * 5 + 2 = 12 pixels. The corner of a 45 degree segment's band lies 5 * 0.707 *
  // 2, about 7.1 pixels, out along an axis, so the margin covers it with room for rounding.
  return hitCache_.outline.adjusted(-kBandReach, -kBandReach, kBandReach, kBandReach);
}

bool VxShape::isMoved(const QPointF& p) {
  if (!visible_ || locked_) return false;
  // Far from the outline the band is not even made.
  if (!bodyReach().contains(p)) return false;
  return hits(p.toPoint());
}

bool VxShape::hits(const QPoint& p) {
  // The region is built only when a press comes near a changed shape, so a drag of many point
  // edits costs one rebuild at the next test, not one for each step.
  if (regionDirty_) {
    hitRegion_ = getUpdateRegion(kHitTolerance);
    regionDirty_ = false;
  }
  return hitRegion_.contains(p);
}

bool VxShape::isResized(const QPointF& p) const {
  if (!visible_ || locked_) return false;
  return getResizeHandleIndex(p) >= 0;
}

void VxShape::moveDiff(const QPointF& d) {
  // Only the defining points limit the move; derived points and labels do not. The derived points
  // are rebuilt next, and the label is pushed back last because its rectangle hangs on an anchor
  // that may have moved with them.
  const QPointF kept = adjustDiff(d, getInsets(pts_));
  for (QPointF& point : editPoints()) point += kept;
  updateExternShape();
  updateDistPts();
  adjustLabel();
}

void VxShape::setPt(int i, const QPointF& p) {
  // The index is checked before editPoints so that a refused one marks nothing stale. Derived
  // points are not recomputed here, unlike in assignPoints.
  if (i < 0 || i > pts_.size()) return;
  QList<QPointF>& points = editPoints();
  if (i == points.size()) {
    points.append(p);
  } else {
    points[i] = p;
  }
}

QRectF VxShape::getDrawRect() const { return getInsets(pts_); }

QList<QRectF> VxShape::getResizeRects() {
  QList<QRectF> rects;
  for (const QPointF& point : pts_) rects << handleRect(point);
  // Stored without telling the watcher, so preparing the handles for a paint does not count as a
  // change of the shape.
  resizeRects_ = rects;
  return rects;
}

QRectF VxShape::getLabelUpdateRect() const { return QRectF(); }

QRectF VxShape::outlineBounds() const {
  vxgeom::Extent bounds;
  bounds.add(pts_).add(externPts_).add(distPts_);
  const QRectF drawn = getDrawRect();
  // A null rectangle has neither width nor height. Skipping it keeps the origin out of the bounds
  // of a shape without points; the place of a single point was already added from the list above.
  if (!drawn.isNull()) bounds.add(drawn);
  return bounds.rect();
}

QRectF VxShape::labelBounds() const { return labelInk(labelRowsRect()); }

QRectF VxShape::labelInk(const QRectF& labels) const {
  if (labels.isEmpty()) return QRectF();
  // A glyph may reach a little past its advance and its line.
  const double margin = VxLabelLayouts::rowHeight(font()) / 4;
  return labels.adjusted(-margin, -margin, margin, margin);
}
QPointF VxShape::getLabelRoot() const { return QPointF(0, 0); }
QPointF VxShape::getDistPt(int i) const { return pointAt(distPts_, i); }
double VxShape::getLength() const { return -1; }
double VxShape::getWidth() const { return -1; }
QPointF VxShape::getStartPt() const { return QPointF(0, 0); }
QPointF VxShape::getEndPt() const { return QPointF(0, 0); }
QPointF VxShape::getCenterPt() const { return getDrawRect().center(); }
QString VxShape::getText() const { return QString(); }
void VxShape::setText(const QString&) {}
void VxShape::updateExternShape() {}
void VxShape::updateDistPts() {}
double VxShape::getAngle() const { return -1; }
double VxShape::getLongAxis() const { return -1; }
double VxShape::getShortAxis() const { return -1; }
double VxShape::getDiameter() const { return -1; }
double VxShape::getDiameter2() const { return -1; }
double VxShape::getPerimeter() const { return -1; }
double VxShape::getArea() const { return -1; }
double VxShape::getLength2() const { return -1; }
double VxShape::getDistance() const { return -1; }
QPointF VxShape::getPosition() const { return QPointF(0, 0); }
QList<LabelRow> VxShape::labelRows() const { return {}; }

QPointF VxShape::getPt(int i) const { return pointAt(pts_, i); }
QPointF VxShape::getExternPt(int i) const { return pointAt(externPts_, i); }

void VxShape::assignPoints(const QList<QPointF>& points) {
  // The points go straight into the list and not through the virtual setPt, so no override can
  // alter them. With 4 points of its own and a list of 3, the shape keeps its fourth.
  QList<QPointF>& own = editPoints();
  for (int i = 0; i < points.size(); ++i) {
    if (i < own.size()) {
      own[i] = points.at(i);
    } else {
      own.append(points.at(i));
    }
  }
  updateExternShape();
  updateDistPts();
}

void VxShape::popBackPt() {
  if (!pts_.isEmpty()) editPoints().removeLast();
}

QRectF VxShape::handleRect(const QPointF& p) const {
  // About 8 screen pixels wide at every zoom.
  int half = 4;
  const double scale = currentViewScale();
  // At scale 1 half is 4; at scale 0.5 it is 16 / 2 = 8, a square of 16 image pixels that shows as
  // 8 on screen. The cap keeps the cast to int in range when the scale is close to 0.
  if (scale > 0) half = int(std::min(8 / scale, 1e6)) / 2;
  return QRectF(p.x() - half, p.y() - half, 2 * half, 2 * half);
}

int VxShape::getResizeHandleIndex(const QPointF& p) const {
  // Where handles overlap, the one with the lowest index wins.
  for (int i = 0; i < resizeRects_.size(); ++i) {
    if (resizeRects_.at(i).contains(p)) return i;
  }
  return -1;
}

QRectF VxShape::labelBand() const {
  const int rows = labelRows().size();
  if (rows == 0) return QRectF();
  const double height = VxLabelLayouts::rowHeight(font());
  const double bottom = getLabelRoot().y() + labelOffset_.y();
  // Each row's rectangle is widened to whole pixels.
  constexpr double kPlane = 1e12;
  // The sides lie far beyond any image, so no text has to be laid out to learn its width. With 3
  // rows of height 20 and the anchor at y 100, the band runs from 39 to 101: the rows take 40 to
  // 100, and one pixel is added at each end.
  return QRectF(QPointF(-kPlane, bottom - rows * height - 1), QPointF(kPlane, bottom + 1));
}

QRectF VxShape::labelReach() const {
  HitCache& cache = hitCache_;
  const double fontSize = font().pointSizeF();
  // A zoom changes the height of the rows without passing through changed(), so the font size is
  // compared as well as the flag.
  if (!cache.bandKnown || cache.bandFontSize != fontSize) {
    cache.band = labelBand();
    cache.bandFontSize = fontSize;
    cache.bandKnown = true;
  }
  return cache.band;
}

bool VxShape::isLabelMoved(const QPointF& p) const {
  if (!visible_ || locked_) return false;
  // The band costs no text layout, so most shapes can be ruled out before the label rectangle is
  // asked for.
  if (!labelReach().contains(p)) return false;
  HitCache& cache = hitCache_;
  const double fontSize = font().pointSizeF();
  // The rectangle as it was made for this zoom, calibration and language.
  const double resolution = getResolution();
  const int unit = getUnit();
  const quint64 texts = MapLoader::generation();
  if (!cache.labelKnown || cache.fontSize != fontSize || cache.resolution != resolution ||
      cache.unit != unit || cache.texts != texts) {
    cache.label = getLabelUpdateRect();
    cache.fontSize = fontSize;
    cache.resolution = resolution;
    cache.unit = unit;
    cache.texts = texts;
    cache.labelKnown = true;
  }
  const QRectF label = cache.label;
  // A press on the label's border (in whole pixels) does not catch it.
  const int left = int(label.left());
  const int top = int(label.top());
  const int right = int(label.left() + label.width());
  const int bottom = int(label.top() + label.height());
  const int x = int(p.x());
  const int y = int(p.y());
  // The casts drop the fraction. For a label from x 10.6 to 50.2, presses at 10.9 and 50.1 become
  // 10 and 50 and are refused, while 11.0 passes.
  if (x == left || x == right || y == top || y == bottom) return false;
  return label.contains(p);
}

QRectF VxShape::getInsets(const QList<QPointF>& points) const {
  if (points.isEmpty()) return QRectF();
  // The search starts at the first point, not at 0, so the origin does not slip into the bounds. A
  // single point gives a rectangle without size that still has its place.
  double left = points.first().x();
  double right = left;
  double top = points.first().y();
  double bottom = top;
  for (const QPointF& point : points) {
    left = std::min(left, point.x());
    right = std::max(right, point.x());
    top = std::min(top, point.y());
    bottom = std::max(bottom, point.y());
  }
  return QRectF(left, top, right - left, bottom - top);
}

// An image 1080 high has the axis 1078, so y 100 becomes 978 and a second flip brings it back to
// 100.
void VxShape::vFlip(QPointF& p) const { p.setY(flipAxis(m_fH) - p.y()); }
void VxShape::hFlip(QPointF& p) const { p.setX(flipAxis(m_fW) - p.x()); }

void VxShape::vFlip() {
  // Only the defining points are mirrored; the derived ones are rebuilt from them afterwards. The
  // label offset is left as it is.
  for (QPointF& point : editPoints()) vFlip(point);
  updateExternShape();
  updateDistPts();
}

void VxShape::hFlip() {
  for (QPointF& point : editPoints()) hFlip(point);
  updateExternShape();
  updateDistPts();
}

QPointF VxShape::adjustDiff(const QPointF& d, const QRectF& r) const {
  double dx = d.x();
  // In an image 1920 wide, a right edge at 1900 cuts a move of 50 down to 20. The right and bottom
  // edges are tested first, so a rectangle larger than the image can end flush with them and stick
  // out at the left or top.
  if (r.right() + dx > m_fW) {
    dx = m_fW - r.right();
  } else if (r.left() + dx < 0) {
    dx = -r.left();
  }
  double dy = d.y();
  if (r.bottom() + dy > m_fH) {
    dy = m_fH - r.bottom();
  } else if (r.top() + dy < 0) {
    dy = -r.top();
  }
  return QPointF(dx, dy);
}

void VxShape::adjustLabel() {
  const QRectF label = getLabelUpdateRect();
  if (label.width() == 0 && label.height() == 0) return;
  // With a zero move, adjustDiff returns just the correction: a label whose left edge is at -12
  // gets 12 added to its offset. A label already inside gets nothing, and then the watcher is not
  // told.
  setLabelOffset(labelOffset_ + adjustDiff(QPointF(0, 0), label));
}

double VxShape::getResolution() const { return VxAppContext::current().getResolution(); }

eUnit VxShape::getUnit() const {
  return getResolution() > 0 ? VxAppContext::current().getUnit() : eUnitPixel;
}

double VxShape::pixel2UnitRatio() const {
  const double resolution = getResolution();
  return resolution > 0 ? px2UnitRatio(resolution, getUnit()) : 1.0;
}

QString VxShape::getLabelName(eLabel label) const {
  // These two kinds draw the bare value: getLabelText adds its colon only after a name.
  if (kind_ == eScaleBar || kind_ == eCalibrationLine) return QString();
  switch (label) {
    case eLabelPerimeter: return MapLoader::text("ids_perimeter");
    case eLabelArea: return MapLoader::text("ids_sheet4");
    case eLabelLongAxis: return MapLoader::text("ids_sheet3") + QLatin1Char('A');
    case eLabelShortAxis: return MapLoader::text("ids_sheet3") + QLatin1Char('B');
    case eLabelLength: return MapLoader::text("ids_sheet5");
    case eLabelAngle: return MapLoader::text("ids_angle");
    case eLabelDistance: return MapLoader::text("ids_sheet9");
    case eLabelDiameter: return MapLoader::text("ids_sheet3");
    case eLabelWidth: return MapLoader::text("ids_width");
    case eLabelPosition: break;
  }
  return QString();
}

QString VxShape::getLabelValue(eLabel label, int index) const {
  const double r = pixel2UnitRatio();
  switch (label) {
    case eLabelPerimeter: return twoDecimals(getPerimeter() * r);
    case eLabelArea: return twoDecimals(getArea() * r * r);
    case eLabelLongAxis: return twoDecimals(getLongAxis() * r);
    case eLabelShortAxis: return twoDecimals(getShortAxis() * r);
    case eLabelDistance: return twoDecimals(getDistance() * r);
    case eLabelWidth: return twoDecimals(getWidth() * r);
    case eLabelLength: {
      // Index 2 asks for the second length, and other indexes for the first. The tolerance below
      // is relative: at 100 it is 1e-7, so 100.00000005 reads as 100, while 12.5 keeps its
      // decimals as 12.50.
      const double value = (index == 2 ? getLength2() : getLength()) * r;
      // A scale bar of a whole length reads without decimals, also when the
      // unit conversion leaves a trace (100 mm at 666,666.67 px/m).
      if (kind_ == eScaleBar && value >= 1 && std::abs(value - std::round(value)) <= 1e-9 * value)
        return QString::number(std::round(value), 'f', 0);
      return twoDecimals(value);
    }
    case eLabelPosition: {
      const QPointF position = getPosition() * r;
      return QLatin1Char('(') + twoDecimals(position.x()) + QLatin1Char(',') +
             twoDecimals(position.y()) + QLatin1Char(')');
    }
    case eLabelAngle: return twoDecimals(getAngle()) + QChar(0x00B0);
    case eLabelDiameter: return twoDecimals((index == 2 ? getDiameter2() : getDiameter()) * r);
  }
  return QString();
}

QString VxShape::getLabelText(eLabel label, int index) const {
  QString name = getLabelName(label);
  if (index > 0) name += QString::number(index);
  if (!name.isEmpty()) name += QLatin1Char(':');
  QString unit;
  // An angle already carries its degree sign from getLabelValue and depends on no calibration, so
  // it gets no unit. An area gets the unit with a superscript two.
  if (label != eLabelAngle) {
    unit = getUnitStr(getUnit());
    if (label == eLabelArea) unit += QChar(0x00B2);
  }
  return name + getLabelValue(label, index) + unit + QLatin1Char(' ');
}

QRectF VxShape::getLabelRect(const QString& text, int row) const {
  const VxLabelLayouts::Layout& layout = VxLabelLayouts::of(text, font());
  const double width = layout.advance;
  const double height = layout.rowHeight;
  const QPointF root = getLabelRoot();
  // The text is centred on the anchor and the rows stack upwards. With the anchor at (100, 200),
  // no offset and a text 60 wide and 20 high, row 0 starts at (70, 180) and row 1 at y 160.
  return QRectF(root.x() - width / 2 + labelOffset_.x(),
                root.y() - (row + 1) * height + labelOffset_.y(), width, height);
}

void VxShape::getInfo(const int& index, tagShapeItem* item) {
  const double r = pixel2UnitRatio();
  item->index = index;
  item->type = kind_;
  item->name = name_;
  item->visible = visible_;
  item->locked = locked_;
  item->penWidth = penWidth_;
  item->penStyle = penStyle_;
  item->color = color_;
  item->labelSupported = supportedLabels_;
  item->labelShown = shownLabels_;
  item->text = getText();
  item->center = getCenterPt() * r;
  item->start = getStartPt() * r;
  item->end = getEndPt() * r;
  item->length = getLength() * r;
  // Degrees do not depend on the calibration, so the angle is the one measured value stored
  // unscaled; the area takes the ratio twice because it is a square measure.
  item->angle = getAngle();
  item->diameter = getDiameter() * r;
  item->perimeter = getPerimeter() * r;
  item->area = getArea() * r * r;
  item->distance = getDistance() * r;
  item->width = getWidth() * r;
}

QPen VxShape::getPen() const {
  QPen pen(color_);
  if (penWidth_ > 0) {
    pen.setWidth(penWidth_);
  } else {
    // One screen pixel at the current zoom.
    const double scale = currentViewScale();
    // At scale 0.25 the pen is 4 image pixels wide, which the zoom shrinks to one on screen.
    // Without a view the width is 0, which Qt draws as a one-pixel line under any transform.
    pen.setWidthF(scale > 0 ? 1 / scale : 0);
  }
  switch (penStyle_) {
    case ePenDash: pen.setStyle(Qt::DashLine); break;
    case ePenDot: pen.setStyle(Qt::DotLine); break;
    case ePenDashDot: pen.setStyle(Qt::DashDotLine); break;
    case ePenDashDotDot: pen.setStyle(Qt::DashDotDotLine); break;
    default: pen.setStyle(Qt::SolidLine); break;
  }
  return pen;
}

void VxShape::paintShape(QPainter& painter) {
  // This must come first: paintPrepared is const and draws the handle rectangles stored here, so
  // without it they would keep the size of an earlier zoom.
  preparePaint();
  paintPrepared(painter);
}

void VxShape::preparePaint() {
  if (!visible_) return;
  // The handles keep their size on screen at every zoom.
  if (isMovable()) prepareHandles();
}

void VxShape::paintPrepared(QPainter& painter) const {
  if (!visible_) return;
  // Every state the drawing reads is set here, not saved and restored: a
  // painter's saved state holds a dozen shared values that every thread
  // painting shapes would count up and down for each shape.
  if (!(painter.font() == font())) painter.setFont(font());
  painter.setPen(getPen());
  if (painter.brush().style() != Qt::NoBrush) painter.setBrush(Qt::NoBrush);
  painter.setRenderHint(QPainter::Antialiasing, true);
  paintShapePrivate(painter);
  // Drawn last so that the handles and the label frame lie on top of the shape.
  if (isMovable()) paintFocusRect(painter);
}

QRectF VxShape::paintBounds() const {
  if (!visible_) return QRectF();
  vxgeom::Extent bounds;
  const QRectF outline = outlineBounds();
  // The outline of a shape with a single point has no size and counts as null, yet the pen leaves
  // ink there, so the point count is asked as well.
  if (!outline.isNull() || pointCount() > 0) bounds.add(penBounds(outline));
  const QRectF labels = labelBounds();
  if (!labels.isEmpty()) bounds.add(labels);
  if (isMovable()) {
    // The handles sit on the outline's points (a kind may keep none apart).
    const double half = handleRect(QPointF(0, 0)).width() / 2 + 1;
    if (!outline.isNull() || pointCount() > 0)
      bounds.add(outline.adjusted(-half, -half, half, half));
    for (const QRectF& handle : resizeRects_) bounds.add(handle);
    const QRectF frame = getLabelUpdateRect();
    if (frame.width() != 0 || frame.height() != 0) bounds.add(frame);
  }
  // Everything above is in image coordinates; the offset is added once, at the end.
  return bounds.rect().translated(m_offset);
}

void VxShape::paintFocusRect(QPainter& painter) const {
  // The blue pen is confined between save and restore, so whatever is painted next does not
  // inherit it.
  painter.save();
  QPen pen(Qt::blue);
  pen.setWidth(0);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // A polygon has a handle a point: only those that show are drawn.
  paintHandles(painter, paintReach(painter, 0));
  const QRectF label = getLabelUpdateRect();
  if (label.width() != 0 || label.height() != 0) {
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.drawRect(label.translated(m_offset));
  }
  painter.restore();
}

void VxShape::prepareHandles() { getResizeRects(); }

void VxShape::paintHandles(QPainter& painter, const QRectF& reach) const {
  for (const QRectF& rect : resizeRects_) {
    // The reach is in the painter's coordinates and the handles in the image's; meetsReach adds
    // the offset for its test, and the drawing adds it again for itself.
    if (meetsReach(rect, reach)) painter.drawRect(rect.translated(m_offset));
  }
}

QRegion VxShape::lineRegion(const QPointF& a, const QPointF& b, int tolerance) const {
  // b is the end with the smaller x.
  QPointF high = a;
  QPointF low = b;
  if (high.x() < low.x()) std::swap(high, low);
  const double t = tolerance;
  const double dx = high.x() - low.x();
  const double dy = high.y() - low.y();
  // A level, upright or zero-length segment gets a plain rectangle, rounded outward to whole
  // pixels. This also keeps a length of 0 out of the divisions below.
  if (std::abs(dx) < 1e-6 || std::abs(dy) < 1e-6) {
    const QRectF band(std::min(a.x(), b.x()) - t, std::min(a.y(), b.y()) - t,
                      std::abs(dx) + 2 * t, std::abs(dy) + 2 * t);
    return QRegion(band.toAlignedRect());
  }
  // The segment's ends moved t further outward, then t to either side.
  const double length = std::hypot(dx, dy);
  // (v, w) is the segment's direction at length t. From (0, 0) to (30, 40) with t 5 the length is
  // 50, v is 3 and w is 4: the lower end moves back to (-3, -4), then sideways to the corners (1,
  // -7) and (-7, -1).
  const double v = t * std::abs(dx) / length;
  const double w = t * std::abs(dy) / length;
  const double ax = high.x(), ay = high.y(), bx = low.x(), by = low.y();
  QPolygonF corners;
  // Since w has lost its sign, each slope needs its own set of signs. Both lists go round the band
  // in order; swapping two corners would make the outline cross itself.
  if (dy > 0) {
    corners << QPointF(bx - v + w, by - w - v) << QPointF(bx - v - w, by - w + v)
            << QPointF(ax + v - w, ay + w + v) << QPointF(ax + v + w, ay + w - v);
  } else {
    corners << QPointF(bx - v - w, by + w - v) << QPointF(bx - v + w, by + w + v)
            << QPointF(ax + v + w, ay - w + v) << QPointF(ax + v - w, ay - w - v);
  }
  return QRegion(corners.toPolygon(), Qt::OddEvenFill);
}

QList<QPointF>& VxShape::editPoints() {
  // The stale marks are made before the caller writes. A reference kept beyond the next hit test
  // or label reading would change points without marking anything, so ask for it anew for each
  // edit.
  regionDirty_ = true;
  ++pointEdits_;
  changed();
  return pts_;
}

QList<QPointF>& VxShape::editExternPoints() {
  regionDirty_ = true;
  ++pointEdits_;
  changed();
  return externPts_;
}

QList<QPointF>& VxShape::editDistPoints() {
  regionDirty_ = true;
  ++pointEdits_;
  changed();
  return distPts_;
}

void VxShape::setPaintArea(const QRectF& area) { s_paintArea = area; }

QRectF VxShape::penBounds(const QRectF& rect) const {
  // The full pen width is added where a stroke needs half, or about 0.71 of it at the corner of a
  // square cap; the extra pixel is for antialiasing.
  const double reach = getPen().widthF() + 1;
  return rect.adjusted(-reach, -reach, reach, reach);
}

bool VxShape::outsidePaintArea(const QRectF& rect) {
  return s_paintArea.isValid() && !rect.translated(m_offset).intersects(s_paintArea);
}

QRectF VxShape::paintReach(const QPainter& painter, double penWidth) {
  if (!s_paintArea.isValid()) return QRectF();
  // A square cap reaches half the pen's width from an end, diagonally;
  // antialiasing a device pixel beyond: two are kept, whatever the zoom.
  const QTransform& toDevice = painter.worldTransform();
  // The smaller of the two axis scales gives the wider margin. At scale 0.5, two device pixels are
  // 4 units, so a pen 3 wide gives a reach of 7.
  const double scale = std::min(std::hypot(toDevice.m11(), toDevice.m12()),
                                std::hypot(toDevice.m21(), toDevice.m22()));
  // Written as a negation so that NaN also ends here. The invalid rectangle means that nothing is
  // skipped.
  if (!(scale > 0) || !std::isfinite(scale)) return QRectF();
  const double reach = penWidth + 2 / scale;
  return s_paintArea.adjusted(-reach, -reach, reach, reach);
}

bool VxShape::meetsReach(const QRectF& bounds, const QRectF& reach) {
  if (!reach.isValid()) return true;
  const QRectF shown = bounds.translated(m_offset);
  // Compared edge by edge because QRectF::intersects reports no overlap for a rectangle without
  // width or height, such as the bounds of a level segment. Touching edges count as meeting.
  return shown.left() <= reach.right() && shown.right() >= reach.left() &&
         shown.top() <= reach.bottom() && shown.bottom() >= reach.top();
}

void VxShape::paintLabel(QPainter& painter, const QRectF& rect, const QString& text) const {
  if (outsidePaintArea(rect)) return;
  const QRectF shown = rect.translated(m_offset);
  const QSizeF box = VxLabelLayouts::of(text, font()).text.size();
  // Left-aligned and centred vertically in the rectangle.
  VxLabelLayouts::draw(painter, text, font(),
                       QPointF(shown.left(), shown.top() + (shown.height() - box.height()) / 2),
                       QColor(Qt::red));
}

const QStringList& VxShape::labelRowTexts() const {
  // Writing the texts takes more than drawing them: a paint of many shapes
  // finds them written by the paint before, or by the bounds asked first.
  RowTexts& cache = rowTexts_;
  const double resolution = getResolution();
  const int unit = getUnit();
  const quint64 generation = MapLoader::generation();
  // Changes of calibration, unit or language do not pass through changed(), so they are compared
  // here. The zoom is not, as it alters the size of the rows but not their words.
  if (!cache.known || cache.resolution != resolution || cache.unit != unit ||
      cache.generation != generation) {
    cache.texts.clear();
    for (const LabelRow& row : labelRows()) cache.texts << getLabelText(row.label, row.index);
    cache.resolution = resolution;
    cache.unit = unit;
    cache.generation = generation;
    cache.known = true;
  }
  return cache.texts;
}

QRectF VxShape::labelRowsRect() const {
  QRectF bounds;
  const QStringList& texts = labelRowTexts();
  for (int row = 0; row < texts.size(); ++row) {
    const QRectF rect = getLabelRect(texts.at(row), row);
    // Uniting with the empty starting rectangle adds nothing, so the origin stays out of the
    // bounds. The outward rounding here is what the extra pixel in labelBand allows for.
    bounds = bounds.united(QRectF(rect.toAlignedRect()));
  }
  return bounds;
}

void VxShape::paintLabelRows(QPainter& painter) const {
  const QStringList& texts = labelRowTexts();
  const double height = VxLabelLayouts::rowHeight(font());
  // The offset is included because the paint area is in the painter's coordinates. The rectangles
  // from getLabelRect go without it, and paintLabel adds it.
  const double rootY = getLabelRoot().y() + labelOffset_.y() + m_offset.y();
  for (int row = 0; row < texts.size(); ++row) {
    // A row above or below the painted area is not drawn.
    const double top = rootY - (row + 1) * height;
    // This test needs only the row height, so the text of a row out of view is never laid out.
    // paintLabel then tests the full rectangle, sideways too.
    if (s_paintArea.isValid() && (top > s_paintArea.bottom() || top + height < s_paintArea.top()))
      continue;
    paintLabel(painter, getLabelRect(texts.at(row), row), texts.at(row));
  }
}
