// A shape property's editor chosen by kind, and the equality of two rows.
#include "measure/vxmeasureitem.h"

#include <QHBoxLayout>
#include <cmath>

#include "measure/vxmeasureeditors.h"
#include "measure/vxshape.h"
#include "shell/vxappcontext.h"
#include "shell/vxutils.h"

namespace {

// The list's constructor takes these as the floor for each column, and sizeHint never goes below
// them. String, text and number kinds share the default of 100.
int minimumWidthOf(eItemType kind) {
  switch (kind) {
    case eItemVisible:
    case eItemLock: return 60;
    case eItemLabel:
    case eItemPenWidth:
    case eItemPenColor:
    case eItemPenStyle: return 90;
    case eItemPoint: return 140;
    default: return 100;
  }
}

// An absolute tolerance for the measured values, unlike the relative one for coordinates below:
// 12.5 and 12.5000004 count as the same length.
bool closeEnough(double a, double b) { return std::abs(a - b) < 1e-6; }

// Qt's fuzzy comparison per coordinate: within 1e-12 where either is 0,
// else within a 1e-12 fraction of the smaller magnitude.
bool fuzzyEqual(double a, double b) {
  // Zero needs its own test because qFuzzyCompare scales its tolerance by the smaller magnitude,
  // which at 0 would leave no tolerance.
  return a == 0 || b == 0 ? qFuzzyIsNull(a - b) : qFuzzyCompare(a, b);
}
bool fuzzyEqual(const QPointF& a, const QPointF& b) {
  return fuzzyEqual(a.x(), b.x()) && fuzzyEqual(a.y(), b.y());
}

}  // namespace

const QStringList& VxMeasureItem::colorNames() { return PenColorItem::colorNames(); }

// Exactly one typed editor is made per kind, and editor_ points to the same widget for code that
// treats all kinds alike. The setters and getters test the typed pointers to tell the kind. The
// editor's change signal is chained to contentChanged, so a receiver's sender() is this cell
// widget, whose position VxMeasureInfo uses to find the row and column.
VxMeasureItem::VxMeasureItem(eItemType kind, QWidget* parent) : QWidget(parent), kind_(kind) {
  setMinimumWidth(minimumWidthOf(kind));
  switch (kind_) {
    case eItemVisible:
    case eItemLock:
      // The cast gives both branches of the conditional a common type, since VisibleItem and
      // LockItem are unrelated to each other.
      button_ = kind_ == eItemVisible ? static_cast<CButtonItem*>(new VisibleItem(true, this))
                                      : new LockItem(false, this);
      connect(button_, &CButtonItem::buttonStateDidChange, this, &VxMeasureItem::contentChanged);
      editor_ = button_;
      break;
    case eItemLabel:
      label_ = new LabelItem(this);
      connect(label_, &LabelItem::labelStatesDidChange, this, &VxMeasureItem::contentChanged);
      editor_ = label_;
      break;
    case eItemPenWidth:
      width_ = new PenWidthItem(0, this);
      connect(width_, &PenWidthItem::penWidthDidChange, this, &VxMeasureItem::contentChanged);
      editor_ = width_;
      break;
    case eItemPenColor:
      color_ = new PenColorItem(QColor(PenColorItem::colorNames().first()), this);
      connect(color_, &PenColorItem::penColorDidChange, this, &VxMeasureItem::contentChanged);
      editor_ = color_;
      break;
    case eItemPenStyle:
      style_ = new PenStyleItem(ePenSolid, this);
      connect(style_, &PenStyleItem::penStyleDidChange, this, &VxMeasureItem::contentChanged);
      editor_ = style_;
      break;
    case eItemPoint:
      point_ = new InfoPointItem(this);
      connect(point_, &InfoPointItem::pointChannged, this, &VxMeasureItem::contentChanged);
      editor_ = point_;
      break;
    default:
      base_ = new InfoBaseItem(kind_, this);
      connect(base_, &InfoBaseItem::contentDidChange, this, &VxMeasureItem::contentChanged);
      editor_ = base_;
      break;
  }
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(editor_);
}

QSize VxMeasureItem::sizeHint() const {
  // The layout's own hint would be the one it cached before the value
  // changed: it learns of a change through an event posted for later.
  return editor_->sizeHint().expandedTo(minimumSize());
}

// The argument's type picks the overload, and a value that does not fit this editor's kind is
// ignored. The matching getters leave their target untouched in that case, so callers fill it with
// the current value first.
void VxMeasureItem::setContent(const bool& selected) {
  if (button_) button_->setSelected(selected);
}

void VxMeasureItem::getContent(bool* selected) const {
  if (button_ && selected) *selected = button_->isSelected();
}

void VxMeasureItem::setContent(const int& width) {
  // QSpinBox clamps to its range, so a width outside it reads back as the nearest limit.
  if (width_) width_->setValue(width);
}

void VxMeasureItem::getContent(int* width) const {
  if (width_ && width) *width = width_->value();
}

void VxMeasureItem::setContent(const ePenStyle& style) {
  // An index outside the entries would leave the combo box with no current entry. Callers must
  // pass an ePenStyle, as a plain int would select the pen width overload.
  if (style_ && style >= ePenSolid && style <= ePenDashDotDot) style_->setCurrentIndex(style);
}

void VxMeasureItem::getContent(ePenStyle* style) const {
  if (style_ && style) *style = ePenStyle(style_->currentIndex());
}

void VxMeasureItem::setContent(const QColor& color) {
  if (color_) color_->setPenColor(color);
}

void VxMeasureItem::getContent(QColor* color) const {
  // This is the colour of the entry shown, not the one last set: a colour without a name reads
  // back as the first entry.
  if (color_ && color) *color = color_->penColor();
}

void VxMeasureItem::setContent(const QString& text) {
  if (base_ && kind_ != eItemNumber) base_->setString(text);
}

void VxMeasureItem::getContent(QString* text) const {
  if (base_ && kind_ != eItemNumber && text) *text = base_->string();
}

void VxMeasureItem::setContent(const double& number) {
  if (base_ && kind_ == eItemNumber) base_->setNumber(number);
}

void VxMeasureItem::getContent(double* number) const {
  if (base_ && kind_ == eItemNumber && number) *number = base_->number();
}

void VxMeasureItem::setContent(const QPointF& point) {
  if (point_) point_->setPoint(point);
}

void VxMeasureItem::getContent(QPointF* point) const {
  if (point_ && point) *point = point_->point();
}

// Has its own name because the supported and the shown bits are of one type. Call it before
// setContent, which selects among the entries built here.
void VxMeasureItem::setLabelContent(const tagShapeLabel& labels) {
  if (label_) label_->setShapeLabel(labels);
}

void VxMeasureItem::setContent(const tagShapeLabel& shown) {
  if (label_) label_->setShowLabel(shown);
}

void VxMeasureItem::getContent(tagShapeLabel* shown) const {
  if (label_ && shown) *shown = label_->showLabel();
}

// Texts, numbers and points stay enabled and only refuse to start an edit. The other editors are
// disabled outright, through the same flag setLock writes, so the later call decides;
// fillTableItems applies the lock last.
void VxMeasureItem::setEditable(const bool& editable) {
  editable_ = editable;
  if (base_) {
    base_->setEditable(editable);
  } else if (point_) {
    point_->xEditor()->setEditable(editable);
    point_->yEditor()->setEditable(editable);
  } else {
    editor_->setEnabled(editable);
  }
}

void VxMeasureItem::setLock(const bool& locked) {
  locked_ = locked;
  if (base_) {
    base_->setLocked(locked);
  } else if (point_) {
    point_->xEditor()->setLocked(locked);
    point_->yEditor()->setLocked(locked);
  } else if (kind_ != eItemLock) {
    // The lock button stays usable, so a locked shape can be unlocked.
    editor_->setEnabled(!locked);
  }
}

void VxMeasureItem::beginEdit(QPoint pos) {
  if (base_) {
    base_->setEditState(true);
  } else if (point_) {
    // The left half edits x, the right half y. With a width of 140, a click at 69 edits x and one
    // at 70 edits y.
    point_->beginEdit(point_->width() / 2.0 > pos.x());
  }
}

// Decides whether an edit is stored and posted, so a field missing here would have its edits
// dropped. The index is not compared: a row that only moved is unchanged.
bool operator==(const tagShapeItem& a, const tagShapeItem& b) {
  return a.type == b.type && a.visible == b.visible && a.locked == b.locked && a.name == b.name &&
         a.color == b.color && a.penWidth == b.penWidth && a.penStyle == b.penStyle &&
         a.labelSupported == b.labelSupported && a.labelShown == b.labelShown &&
         a.text == b.text && fuzzyEqual(a.center, b.center) &&
         fuzzyEqual(a.start, b.start) && fuzzyEqual(a.end, b.end) &&
         closeEnough(a.length, b.length) && closeEnough(a.angle, b.angle) &&
         closeEnough(a.diameter, b.diameter) && closeEnough(a.perimeter, b.perimeter) &&
         closeEnough(a.area, b.area) && closeEnough(a.distance, b.distance) &&
         closeEnough(a.width, b.width);
}

namespace {

// The point field of measures 2 to 4, else null.
QPointF tagShapeItem::*pointField(int measure) {
  // Returning a member pointer lets the test, the display and the take-over below share one
  // mapping from measure to field.
  switch (measure) {
    case 2: return &tagShapeItem::center;
    case 3: return &tagShapeItem::start;
    case 4: return &tagShapeItem::end;
    default: return nullptr;
  }
}

double valueOf(int measure, const tagShapeItem& item) {
  // The order follows measures 5 to 11, so measure 8 reads values[3], the length. A larger
  // kMeasureCount needs a further entry here, or the index runs past the array.
  const double values[] = {item.diameter, item.perimeter, item.area,  item.length,
                           item.angle,    item.distance,  item.width};
  return measure >= 5 && measure < kMeasureCount ? values[measure - 5] : -1.0;
}

}  // namespace

// An empty but non-null text counts as present, and so does a value of 0; a point at (0, 0) and a
// negative value do not.
bool hasMeasure(int measure, const tagShapeItem& item) {
  if (measure == 0) return true;
  if (measure == 1) return !item.text.isNull();
  if (const auto field = pointField(measure)) return !(item.*field).isNull();
  return valueOf(measure, item) >= 0;
}

void showMeasure(VxMeasureItem& editor, int measure, const tagShapeItem& item) {
  // Measures from 5 on are read-only. The flag is set before the content because a null text shows
  // "--" only while its item is not editable.
  editor.setEditable(measure <= 4 && hasMeasure(measure, item));
  if (measure == 0) {
    editor.setLabelContent(tagShapeLabel(item.labelSupported));
    editor.setContent(tagShapeLabel(item.labelShown));
  } else if (measure == 1) {
    editor.setContent(item.text);
  } else if (const auto field = pointField(measure)) {
    editor.setContent(item.*field);
  } else {
    editor.setContent(valueOf(measure, item));
  }
}

void takeMeasure(const VxMeasureItem& editor, int measure, tagShapeItem* item) {
  if (measure == 0) {
    tagShapeLabel shown = tagShapeLabel(item->labelShown);
    editor.getContent(&shown);
    item->labelShown = shown;
  } else if (measure == 1) {
    QString text;
    editor.getContent(&text);
    // Null means no text, so the item keeps the one it had.
    if (!text.isNull()) item->text = text;
  } else if (const auto field = pointField(measure)) {
    QPointF typed;
    editor.getContent(&typed);
    // The null point stands for no point and leaves the field alone; other input is limited to the
    // image.
    if (!typed.isNull()) item->*field = clampToImage(typed);
  }
}

QPointF clampToImage(const QPointF& point) {
  const double resolution = VxAppContext::current().getResolution();
  // Points are in the current unit while the image size is in pixels. At a ratio of 0.5, an image
  // 2000 pixels wide limits x to 1000. Without a resolution the limits stay in pixels.
  const double ratio =
      resolution > 0 ? px2UnitRatio(resolution, VxAppContext::current().getUnit()) : 1.0;
  const double width = VxShape::m_fW * ratio;
  const double height = VxShape::m_fH * ratio;
  return QPointF(qBound(0.0, point.x(), width), qBound(0.0, point.y(), height));
}
