// The property editors: how each shows its value, starts and ends an edit,
// and turns the user's choice back into a value.
#include "measure/vxmeasureeditors.h"

#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <cmath>

#include "measure/texteditdialog.h"
#include "shell/maploader.h"
#include "shell/vxmodal.h"
#include "shell/vxutils.h"

namespace {

constexpr QSize kEntryIcon(64, 16);
constexpr int kItemText = 7;
constexpr int kItemNumber = 8;

QString twoDecimals(double value) { return QString::number(value, 'f', 2); }

// The label bits in the order the label choice lists them, with their
// entry texts.
struct LabelEntry {
  int bit;
  const char* key;
};
constexpr LabelEntry kLabelEntries[] = {
    {eLabelBitLengthWidth, nullptr}, {eLabelBitDiameter, "ids_sheet3"},
    {eLabelBitDistance, "ids_sheet9"}, {eLabelBitAngle, "ids_angle"},
    {eLabelBitPosition, "ids_position"}, {eLabelBitLength, "ids_sheet5"},
    {eLabelBitAxes, "ids_labelaxis"}, {eLabelBitArea, "ids_sheet4"},
    {eLabelBitPerimeter, "ids_perimeter"},
};

QString labelEntryText(const LabelEntry& entry) {
  if (!entry.key)
    return MapLoader::text("ids_sheet5") + QStringLiteral(" & ") + MapLoader::text("ids_width");
  return MapLoader::text(entry.key);
}

// The entries' icons, made once: every row of the list has these lists.
const QList<QIcon>& colorSwatches() {
  static const QList<QIcon> swatches = [] {
    QList<QIcon> icons;
    for (const QString& name : PenColorItem::colorNames()) {
      QPixmap swatch(64, 14);
      swatch.fill(QColor(name));
      icons << QIcon(swatch);
    }
    return icons;
  }();
  return swatches;
}

// A state button's icon, read once: the list makes the buttons of each row
// that comes into view anew.
const QIcon& stateIcon(const QString& path) {
  static QHash<QString, QIcon> icons;
  auto found = icons.find(path);
  if (found == icons.end()) found = icons.insert(path, QIcon(path));
  return *found;
}

const QList<QIcon>& styleIcons() {
  static const QList<QIcon> icons = {
      QIcon(QStringLiteral(":/images/line_solid.png")),
      QIcon(QStringLiteral(":/images/line_dashed.png")),
      QIcon(QStringLiteral(":/images/line_dotted.png")),
      QIcon(QStringLiteral(":/images/line_dash_dot.png")),
      QIcon(QStringLiteral(":/images/line_dash_dot_dot.png"))};
  return icons;
}

}  // namespace

// --- InfoBaseItem ------------------------------------------------------------------------------

InfoBaseItem::InfoBaseItem(int kind, QWidget* parent) : QLabel(parent), kind_(kind) {
  setAlignment(Qt::AlignCenter);
  setString(QString());
}

InfoBaseItem::~InfoBaseItem() {
  // The line edit outlives this part of the item and reports losing the
  // focus as it goes.
  if (edit_) edit_->disconnect(this);
}

bool InfoBaseItem::isEditing() const { return edit_ && !edit_->isHidden(); }

void InfoBaseItem::setString(const QString& text) {
  string_ = text;
  setText(text.isNull() && !editable_ ? QStringLiteral("--") : text);
}

void InfoBaseItem::setNumber(const double& number) {
  number_ = number;
  setText(number < 0 ? QStringLiteral("--") : twoDecimals(number));
}

void InfoBaseItem::setEditState(bool begin) {
  if (!editable_ || locked_) return;
  if (begin) {
    if (kind_ == kItemText) {
      TextEditDialog dialog(text(), this);
      if (VxModal::exec(dialog) == QDialog::Accepted && dialog.getTextString() != text()) {
        setString(dialog.getTextString());
        emit contentDidChange();
      }
      return;
    }
    // The line edit is made for the first edit: a list of many rows holds
    // many of these items, and few are ever edited.
    if (!edit_) {
      edit_ = new QLineEdit(this);
      auto* layout = new QHBoxLayout(this);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(edit_);
      connect(edit_, &QLineEdit::editingFinished, this, &InfoBaseItem::onEditingFinish);
    }
    edit_->show();
    edit_->setReadOnly(false);
    edit_->setText(text());
    edit_->selectAll();
    edit_->setFocus();
    return;
  }
  // Hiding the focused edit moves the focus, which reports the end again.
  if (!isEditing()) return;
  edit_->hide();
  edit_->setReadOnly(true);
  if (edit_->text() == text()) return;
  if (kind_ == kItemNumber) {
    // Only a finite number is a value: "nan" and "inf" parse but would
    // reach the shapes as coordinates.
    bool ok = false;
    const double number = singleByteCharSet(edit_->text()).trimmed().toDouble(&ok);
    if (ok && std::isfinite(number)) setNumber(number);
  } else {
    setString(edit_->text());
  }
  emit contentDidChange();
}

void InfoBaseItem::onEditingFinish() { setEditState(false); }

// --- InfoPointItem -----------------------------------------------------------------------------

InfoPointItem::InfoPointItem(QWidget* parent)
    : QWidget(parent),
      open_(new QLabel(QStringLiteral("("), this)),
      comma_(new QLabel(QStringLiteral(","), this)),
      close_(new QLabel(QStringLiteral(")"), this)),
      x_(new InfoBaseItem(kItemNumber, this)),
      y_(new InfoBaseItem(kItemNumber, this)) {
  open_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  close_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  auto* layout = new QHBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(5, 0, 5, 0);
  layout->addWidget(open_, 1);
  layout->addWidget(x_, 4);
  layout->addWidget(comma_, 0);
  layout->addWidget(y_, 4);
  layout->addWidget(close_, 1);
  connect(x_, &InfoBaseItem::contentDidChange, this, &InfoPointItem::onBaseContentChanged);
  connect(y_, &InfoBaseItem::contentDidChange, this, &InfoPointItem::onBaseContentChanged);
  setPoint(QPointF());
}

void InfoPointItem::setPoint(const QPointF& point) {
  point_ = point;
  const bool none = point.isNull();
  for (QWidget* part : {static_cast<QWidget*>(open_), static_cast<QWidget*>(comma_),
                        static_cast<QWidget*>(close_), static_cast<QWidget*>(y_)})
    part->setVisible(!none);
  x_->setNumber(none ? -1.0 : point.x());
  y_->setNumber(none ? -1.0 : point.y());
}

void InfoPointItem::beginEdit(bool x) { (x ? x_ : y_)->setEditState(true); }

void InfoPointItem::onBaseContentChanged() {
  const QPointF typed(x_->number(), y_->number());
  if (typed.isNull()) {
    // (0, 0) is no point: the editors show the point kept.
    setPoint(point_);
    return;
  }
  setPoint(typed);
  emit pointChannged();
}

// --- Buttons -----------------------------------------------------------------------------------

const char* const CButtonItem::kStyleRule = "CButtonItem{background-color:transparent}";

CButtonItem::CButtonItem(bool selected, QWidget* parent) : QPushButton(parent), selected_(selected) {
  setFlat(true);
  connect(this, &QPushButton::clicked, this, &CButtonItem::onClicked);
}

void CButtonItem::onClicked() {
  setSelected(!selected_);
  emit buttonStateDidChange();
}

VisibleItem::VisibleItem(bool visible, QWidget* parent) : CButtonItem(visible, parent) {
  VisibleItem::setSelected(visible);
}

void VisibleItem::setSelected(const bool& visible) {
  setIcon(stateIcon(visible ? QStringLiteral(":/images/visible.png")
                            : QStringLiteral(":/images/unvisible.png")));
  CButtonItem::setSelected(visible);
}

LockItem::LockItem(bool locked, QWidget* parent) : CButtonItem(locked, parent) {
  LockItem::setSelected(locked);
}

void LockItem::setSelected(const bool& locked) {
  setIcon(stateIcon(locked ? QStringLiteral(":/images/lock.png")
                           : QStringLiteral(":/images/unlock.png")));
  CButtonItem::setSelected(locked);
}

// --- LabelItem ---------------------------------------------------------------------------------

LabelItem::LabelItem(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  // The entries change with the kind shown: the size asked for follows
  // them, so that the list and the dialog make room for the widest.
  setSizeAdjustPolicy(QComboBox::AdjustToContents);
  addItem(MapLoader::text("ids_labelnone"));
  connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &LabelItem::onCurrentIndexChanged);
}

void LabelItem::setShapeLabel(const tagShapeLabel& labels) {
  if (labels == labels_) return;
  // A set of 0 (a kind without labels) leaves "none" alone, so a reused
  // editor keeps no entries of the kind shown before.
  while (count() > 1) removeItem(count() - 1);
  labels_ = labels;
  if (labels == eLabelBitNone) return;
  addItem(MapLoader::text("ids_labelall"));
  for (const LabelEntry& entry : kLabelEntries)
    if (labels & entry.bit) addItem(labelEntryText(entry));
}

void LabelItem::setShowLabel(const tagShapeLabel& shown) {
  if (shown == shown_) return;
  shown_ = shown;
  int index = 0;
  if (shown == eLabelBitNone) {
    index = 0;
  } else if (shown == labels_) {
    index = 1;
  } else {
    int walked = 0;
    for (const LabelEntry& entry : kLabelEntries) {
      if (!(labels_ & entry.bit)) continue;
      if (shown & entry.bit) {
        index = 2 + walked;
        break;
      }
      ++walked;
    }
  }
  // The stored bits stay what was set, also where one entry stands for
  // several of them.
  const QSignalBlocker quiet(this);
  setCurrentIndex(index < count() ? index : 0);
}

void LabelItem::onCurrentIndexChanged(int index) {
  if (index == 0) {
    shown_ = eLabelBitNone;
  } else if (index == 1) {
    shown_ = labels_;
  } else if (index > 1) {
    int walked = 0;
    for (const LabelEntry& entry : kLabelEntries) {
      if (!(labels_ & entry.bit)) continue;
      if (++walked == index - 1) {
        shown_ = tagShapeLabel(entry.bit);
        break;
      }
    }
  }
  emit labelStatesDidChange();
}

// --- Pen editors -------------------------------------------------------------------------------

PenWidthItem::PenWidthItem(int width, QWidget* parent) : QSpinBox(parent) {
  setRange(0, 8);
  // Width 0 is drawn one screen pixel wide at every zoom: "0" would tell
  // of no line at all.
  setSpecialValueText(MapLoader::text("ids_hairline"));
  setValue(width);
  connect(this, QOverload<int>::of(&QSpinBox::valueChanged), this,
          &PenWidthItem::penWidthDidChange);
}

const QStringList& PenColorItem::colorNames() {
  static const QStringList names = {
      "red",      "brown",  "darkred",    "orangered", "pink",        "deeppink", "purple",
      "indigo",   "yellow", "gold",       "darkgreen", "forestgreen", "green",    "lime",
      "darkblue", "blue",   "mediumblue", "lightblue", "gray",        "black",    "white"};
  return names;
}

PenColorItem::PenColorItem(QColor color, QWidget* parent) : QComboBox(parent) {
  setIconSize(kEntryIcon);
  for (const QIcon& swatch : colorSwatches()) addItem(swatch, QString());
  setPenColor(color);
  connect(this, QOverload<int>::of(&QComboBox::activated), this, [this] { picked_ = true; });
  connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &PenColorItem::penColorDidChange);
}

bool PenColorItem::compareColors(QColor a, QColor b) {
  return a.red() == b.red() && a.green() == b.green() && a.blue() == b.blue();
}

int PenColorItem::getColorFromQColor(QColor color) const {
  for (int i = 0; i < colorNames().size(); ++i)
    if (compareColors(QColor(colorNames().at(i)), color)) return i;
  return 0;
}

void PenColorItem::setPenColor(const QColor& color) {
  setCurrentIndex(getColorFromQColor(color));
  picked_ = false;
}

QColor PenColorItem::penColor() const {
  return QColor(colorNames().value(currentIndex(), colorNames().first()));
}

PenStyleItem::PenStyleItem(ePenStyle style, QWidget* parent) : QComboBox(parent) {
  setIconSize(kEntryIcon);
  for (const QIcon& icon : styleIcons()) addItem(icon, QString());
  if (style >= ePenSolid && style <= ePenDashDotDot) setCurrentIndex(style);
  connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &PenStyleItem::penStyleDidChange);
}
