// The measurement tool bar, its tools and the style of their drop-down
// lists.
#include "measure/vxmeasurebar.h"

#include <QActionGroup>
#include <QComboBox>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>
#include <QToolButton>

#include "shell/main.h"
#include "shell/maploader.h"

namespace {

// Puts the measurement tools, unit and calibration lists and plain actions on one tool bar, and
// turns clicks and list changes into signals. The tools share an exclusive action group, so
// checking one unchecks the rest, and the group's triggered signal becomes the bar's clicked
// signal with the tool's current type. A drop-down tool takes over the type of the variant picked
// in its menu and then triggers itself, so both ways of choosing a tool end in the same signal.
// The select tool has to be the first one added, because several methods find it by that position.
// The calibration list keeps "NA" at index 0, and refilling it tries to stay on the calibration
// that was selected.
constexpr double kMenuItemWidthPerHeight = 1.5;
constexpr int kMenuIconSize = 24;
// Both fills are translucent (alpha 170 of 255) and are painted before the icon, so the icon stays
// on top.
const QColor kSelectedFill(0, 150, 250, 170);
const QColor kCheckedFill(170, 170, 170, 170);

const QString kLayerMode = QStringLiteral("Layer Mode");
const QString kBurnMode = QStringLiteral("Burn Mode");
const QString kNoCalibration = QStringLiteral("NA");

QIcon measureIcon(const char* name) {
  return QIcon(QStringLiteral(":/images/measure/") + QLatin1String(name));
}

// The variants of one drop-down tool and the icons of its list.
struct Variant {
  eActType type;
  const char* icon;
};

// Splits the pairs into the two parallel lists that the VxAction constructor takes; building them
// in one loop keeps their lengths equal.
VxAction* dropDownTool(eActType initial, std::initializer_list<Variant> variants, QWidget* bar) {
  QList<eActType> types;
  QList<QIcon> icons;
  for (const Variant& v : variants) {
    types << v.type;
    icons << measureIcon(v.icon);
  }
  return new VxAction(initial, types, icons, bar);
}

}  // namespace

// --- IconProxyStyle ----------------------------------------------------------------------------

IconProxyStyle::IconProxyStyle() : QProxyStyle(static_cast<QStyle*>(nullptr)) {}

QSize IconProxyStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                       const QSize& size, const QWidget* widget) const {
  QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
  // The width the base style computed, text included, is dropped. The cast truncates: an item 33
  // high becomes 49 wide.
  if (type == CT_MenuItem) result.setWidth(int(result.height() * kMenuItemWidthPerHeight));
  return result;
}

int IconProxyStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                const QWidget* widget) const {
  // drawControl asks for the same metric, so the size the menu is laid out with and the size
  // painted agree.
  if (metric == PM_SmallIconSize) return kMenuIconSize;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

// Menu items are painted here from start to end without calling the base style, which is why no
// text appears; the other elements go to the base style unchanged.
void IconProxyStyle::drawControl(ControlElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
  if (element != CE_MenuItem) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  painter->save();
  // The cast gives null for an option of another kind; nothing is painted then, but save and
  // restore still pair up.
  if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
    const QRect& r = item->rect;
    // The pointer's fill wins over the checked one, so a checked variant under the pointer shows
    // blue.
    if (item->state & State_Selected)
      painter->fillRect(r, kSelectedFill);
    else if (item->checked)
      painter->fillRect(r, kCheckedFill);
    if (!item->icon.isNull()) {
      const int side = pixelMetric(PM_SmallIconSize, option, widget);
      const QPixmap pixmap = item->icon.pixmap(QSize(side, side), QIcon::Active, QIcon::Off);
      // The item's height less 2 stands for the icon's side. In an item 26 high and 39 wide, a 24
      // pixel icon starts (39 - 24) / 2 = 7 pixels from the left and 1 from the top.
      painter->drawPixmap(r.left() + (r.width() - (r.height() - 2)) / 2, r.top() + 1, pixmap);
    }
  }
  painter->restore();
}

// --- VxAction ----------------------------------------------------------------------------------

VxAction::VxAction(eActType type, QWidget* parent) : QAction(parent), type_(type) {}

VxAction::VxAction(eActType type, const QList<eActType>& types, const QList<QIcon>& icons,
                   QWidget* parent)
    : VxAction(type, parent) {
  // The loop below runs over the types and indexes the icons with the same i, so a shorter icon
  // list would be read past its end. Q_ASSERT checks this in debug builds only.
  Q_ASSERT(types.size() == icons.size());
  variantGroup_ = new QActionGroup(this);
  variantGroup_->setExclusive(true);
  // Neither setStyle nor setMenu takes ownership, so the action itself keeps the style and the
  // menu alive through its two smart pointers.
  style_.reset(new IconProxyStyle);
  menu_.reset(new QMenu);
  menu_->setStyle(style_.get());
  for (int i = 0; i < types.size(); ++i) {
    auto* variant = new VxAction(types.at(i), nullptr);
    // The constructor accepts a QWidget as parent and this action is none, so the variant is made
    // without a parent and handed over here; it is then deleted with the tool.
    variant->setParent(this);
    variant->setIcon(icons.at(i));
    variant->setCheckable(true);
    variant->setChecked(types.at(i) == type);
    variantGroup_->addAction(variant);
    menu_->addAction(variant);
  }
  setMenu(menu_.get());
  // The group's triggered signal follows a user's pick, not setChecked, so checking the initial
  // variant above reports nothing.
  connect(variantGroup_, &QActionGroup::triggered, this, &VxAction::onTriggered);
}

// Defined here because QMenu is only forward declared in the header, and deleting it through the
// unique_ptr needs the complete type.
VxAction::~VxAction() = default;

QList<VxAction*> VxAction::variants() const {
  QList<VxAction*> list;
  if (!variantGroup_) return list;
  // The cast holds because the constructor puts nothing but VxAction objects into this group.
  for (QAction* action : variantGroup_->actions()) list << static_cast<VxAction*>(action);
  return list;
}

void VxAction::onTriggered(QAction* action) {
  // The type must change before the signal goes out, since the bar reads type() while handling it.
  // Picking eActHLine in the line tool turns its type from 5 into 6, and the bar then emits
  // clicked(eActHLine).
  type_ = static_cast<VxAction*>(action)->type();
  setChecked(true);
  // As a click on the button would: the bar's tool group reports the tool.
  emit triggered(false);
}

// --- VxMeasureBar ------------------------------------------------------------------------------

VxMeasureBar::VxMeasureBar(QWidget* parent) : QToolBar(parent) {
  setObjectName(QStringLiteral("measureBar"));
  setStyleSheet(QStringLiteral(";"));
  setAllowedAreas(Qt::TopToolBarArea);
  setFloatable(false);
  setIconSize(QSize(TOOLBARSIZE, TOOLBARSIZE));

  unit_ = new QComboBox(this);
  unit_->setObjectName(QStringLiteral("unit"));
  unit_->setToolTip(MapLoader::text("ids_unit"));
  // In eUnit order: the entry index is the unit.
  unit_->addItem(MapLoader::text("ids_pixel"));
  unit_->addItem(MapLoader::text("ids_nm") + QStringLiteral("(nm)"));
  unit_->addItem(MapLoader::text("ids_um") + QLatin1Char('(') + MapLoader::text("ids_abbrum") +
                 QLatin1Char(')'));
  unit_->addItem(MapLoader::text("ids_mm") + QStringLiteral("(mm)"));
  unit_->addItem(MapLoader::text("ids_cm") + QStringLiteral("(cm)"));
  unit_->addItem(MapLoader::text("ids_m") + QStringLiteral("(m)"));
  unit_->addItem(MapLoader::text("ids_in") + QStringLiteral("(in)"));
  addWidget(unit_);

  magnify_ = new QComboBox(this);
  magnify_->setObjectName(QStringLiteral("magnify"));
  magnify_->setToolTip(MapLoader::text("ids_beilv"));
  magnify_->setFixedWidth(DpiScale(90));
  magnify_->addItem(kNoCalibration);
  addWidget(magnify_);
  addSeparator();

  toolGroup_ = new QActionGroup(this);
  toolGroup_->setExclusive(true);
  // Must stay the first tool added: setSelectMode, toolsEnabled and the initial check take the
  // group's first action for the select tool.
  addTool(new VxAction(eActSelect, this), "select.svg", "ids_toolbarselect");
  addSeparator();
  addTool(new VxAction(eActPoint, this), "point.svg", "ids_point");
  addTool(new VxAction(eActArrow, this), "arrow.svg", "ids_arrow");
  addTool(dropDownTool(eActAngle, {{eActAngle, "angle1.svg"}, {eAct4PtAngle, "angle2.svg"}}, this),
          "angle.svg", "ids_angle");
  addTool(
      dropDownTool(eActLine,
                   {{eActLine, "arbline.svg"}, {eActHLine, "hline.svg"}, {eActVLine, "vline.svg"}},
                   this),
      "arbline.svg", "ids_line");
  addTool(
      dropDownTool(eActParallel,
                   {{eActParallel, "parallel.svg"}, {eActTwoParallels, "twoParallel.svg"}}, this),
      "parallel.svg", "ids_parallel");
  // The first perpendicular (three points) is drawn as vtline2.
  addTool(dropDownTool(eActVertical,
                       {{eActVertical, "vtline2.svg"}, {eAct4PtVertical, "vtline1.svg"}}, this),
          "vtline.svg", "ids_vertical");
  addTool(new VxAction(eActArc, this), "arc.svg", "ids_arc");
  addTool(new VxAction(eActCurve, this), "curve.svg", "ids_curve");
  addTool(new VxAction(eActRect, this), "rectangle.svg", "ids_rect");
  addTool(new VxAction(eActEllipse, this), "ellipse.svg", "ids_ellipse");
  addTool(dropDownTool(eActCircle,
                       {{eActCircle, "circle1.svg"},
                        {eAct2PtCircle, "circle2.svg"},
                        {eAct3PtCircle, "circle3.svg"}},
                       this),
          "circle.svg", "ids_circle");
  addTool(dropDownTool(
              eActTwoCircles,
              {{eActTwoCircles, "twoCircles1.svg"}, {eAct3PtTwoCircles, "twoCircles2.svg"}}, this),
          "twoCircles.svg", "ids_twocircles");
  addTool(new VxAction(eActAnnulus, this), "annulus.svg", "ids_annulus");
  addTool(new VxAction(eActPolygon, this), "polygon.svg", "ids_polygon");
  addTool(new VxAction(eActText, this), "text.svg", "ids_text");
  toolGroup_->actions().first()->setChecked(true);  // a new manager selects

  // The plain actions stay out of toolGroup_, so clicking one leaves the checked tool as it is.
  scaleBarAction_ = addPlainAction("scalebar.svg", MapLoader::text("ids_scalebar"));
  addAction(scaleBarAction_);
  addSeparator();
  calibrationAction_ = addPlainAction("calibration.svg", MapLoader::text("ids_calibrate"));
  addAction(calibrationAction_);
  addSeparator();
  layerAction_ = addPlainAction("layernorm.svg", kLayerMode);
  addAction(layerAction_);
  exportAction_ = addPlainAction("export.svg", MapLoader::text("ids_exportcsv"));
  exportAction_->setEnabled(false);
  addAction(exportAction_);
  addSeparator();
  // Reached through the bar's signal only: no button shows it.
  deleteAllAction_ = addPlainAction("delete.svg", MapLoader::text("IDD_LAYER_DELETE.tl"));
  deleteAllAction_->setEnabled(false);

  // Connected after the lists are filled: the first entry added to an empty combo box moves its
  // index from -1 to 0, which would otherwise be emitted as a change during construction.
  connect(toolGroup_, &QActionGroup::triggered, this, &VxMeasureBar::onActionClicked);
  connect(layerAction_, &QAction::triggered, this, &VxMeasureBar::onLayerClicked);
  connect(scaleBarAction_, &QAction::triggered, this, &VxMeasureBar::scaleBarClicked);
  connect(deleteAllAction_, &QAction::triggered, this, &VxMeasureBar::deleteAllClicked);
  connect(calibrationAction_, &QAction::triggered, this, &VxMeasureBar::calibrationClicked);
  connect(exportAction_, &QAction::triggered, this, &VxMeasureBar::exportClicked);
  connect(unit_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &VxMeasureBar::curUnitChanged);
  connect(magnify_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &VxMeasureBar::curMagnifyChanged);
  // Unlike currentIndexChanged, activated comes from the user alone, and also when the entry
  // already selected is picked again.
  connect(magnify_, QOverload<int>::of(&QComboBox::activated), this,
          &VxMeasureBar::magnifyChosen);
  showLayerMode();
  setEnabled(false);
}

void VxMeasureBar::addTool(VxAction* tool, const char* icon, const char* tip) {
  tool->setIcon(measureIcon(icon));
  tool->setToolTip(MapLoader::text(tip));
  tool->setCheckable(true);
  toolGroup_->addAction(tool);
  addAction(tool);
  // The arrow opens the variants; the button itself draws the current one.
  if (tool->menu()) {
    // The button exists only once addAction has put the tool on the bar, so this lookup has to
    // come after it.
    if (auto* button = qobject_cast<QToolButton*>(widgetForAction(tool)))
      button->setPopupMode(QToolButton::MenuButtonPopup);
  }
}

// The bar owns the new action but does not show it; the caller decides whether to add it.
QAction* VxMeasureBar::addPlainAction(const char* icon, const QString& text) {
  return new QAction(measureIcon(icon), text, this);
}

void VxMeasureBar::onActionClicked(QAction* action) {
  // The type is read at click time, so a drop-down tool reports its current variant. The cast
  // relies on addTool being what fills the group.
  emit clicked(static_cast<VxAction*>(action)->type());
}

void VxMeasureBar::onLayerClicked() {
  // Stored and shown before the signal, so a receiver that asks withLayer() gets the new mode.
  withLayer_ = !withLayer_;
  showLayerMode();
  emit saveWithLayer(withLayer_);
}

void VxMeasureBar::showLayerMode() {
  layerAction_->setIcon(measureIcon(withLayer_ ? "layernorm.svg" : "layerburn.svg"));
  layerAction_->setToolTip(withLayer_ ? kLayerMode : kBurnMode);
}

void VxMeasureBar::setWithLayer(const bool& withLayer) {
  withLayer_ = withLayer;
  showLayerMode();
}

void VxMeasureBar::addCalibrations(const QList<Calibration>& calibrations) {
  const int previousIndex = magnify_->currentIndex();
  const int previousCount = magnify_->count();
  // Has to be read before the list is cleared. "NA" at index 0 is not followed, so it leaves the
  // text empty.
  const QString previousText = previousIndex > 0 ? magnify_->itemText(previousIndex) : QString();

  // Clearing and refilling move the current index, so curMagnifyChanged reports -1 and then 0
  // before the final selection is made.
  magnify_->clear();
  magnify_->addItem(kNoCalibration);
  for (const Calibration& c : calibrations) magnify_->addItem(c.magnification);

  // The same index would name another calibration after an earlier one was
  // deleted, and the live values would change scale unseen: follow the text.
  int index = 0;
  if (previousIndex > 0) {
    // The old position is tried first, so that among entries with equal texts the selection stays
    // on the same one.
    if (previousIndex < magnify_->count() && magnify_->itemText(previousIndex) == previousText) {
      index = previousIndex;
    } else {
      // Starts at 1 to pass over "NA" and stops at the first match. With 4x, 10x, 40x and 10x
      // selected (index 2), deleting 4x puts 40x at index 2; the search then finds 10x at index 1.
      for (int i = 1; i < magnify_->count() && index == 0; ++i)
        if (magnify_->itemText(i) == previousText) index = i;
      // The text is gone but the count is unchanged, which is taken as a rename in place. With
      // another count the index stays 0, "NA".
      if (index == 0 && magnify_->count() == previousCount) index = previousIndex;
    }
  }
  setMagnifyIndex(index);
}

void VxMeasureBar::addCalibration(const QString& magnification) {
  magnify_->addItem(magnification);
}

void VxMeasureBar::setMagnifyIndex(const int& index) {
  // "NA" keeps the list from being empty, so the upper bound is at least 0. With four entries, 9
  // selects index 3 and -1 selects index 0.
  magnify_->setCurrentIndex(qBound(0, index, magnify_->count() - 1));
}

int VxMeasureBar::getMagnifyIndex() const { return magnify_->currentIndex(); }

void VxMeasureBar::setUnitIndex(const int& index) {
  unit_->setCurrentIndex(qBound(0, index, unit_->count() - 1));
}

int VxMeasureBar::getUnitIndex() const { return unit_->currentIndex(); }

void VxMeasureBar::setEnable(bool enabled) {
  exportAction_->setEnabled(enabled);
  deleteAllAction_->setEnabled(enabled);
  layerAction_->setEnabled(enabled);
}

// Answers from the export action, which starts disabled and which setEnable switches along with
// the other two.
bool VxMeasureBar::listButtonsEnabled() const { return exportAction_->isEnabled(); }

// Leaves the actions that setEnable governs alone, so the two states can change independently.
void VxMeasureBar::enableBtn(bool enabled) {
  for (QAction* tool : toolGroup_->actions()) tool->setEnabled(enabled);
  scaleBarAction_->setEnabled(enabled);
  calibrationAction_->setEnabled(enabled);
  magnify_->setEnabled(enabled);
  unit_->setEnabled(enabled);
}

bool VxMeasureBar::toolsEnabled() const { return toolGroup_->actions().first()->isEnabled(); }

// setChecked emits toggled but not triggered, so onActionClicked does not run; the exclusive group
// unchecks the previous tool.
void VxMeasureBar::setSelectMode() { toolGroup_->actions().first()->setChecked(true); }

int VxMeasureBar::checkedTool() const {
  const auto* tool = static_cast<const VxAction*>(toolGroup_->checkedAction());
  // With no tool checked the result is -1, which is no eActType value.
  return tool ? tool->type() : -1;
}

VxAction* VxMeasureBar::toolAction(eActType type) const {
  for (QAction* action : toolGroup_->actions()) {
    auto* tool = static_cast<VxAction*>(action);
    // The current type is compared first, then the variants, so eActVLine finds the line tool even
    // while that is set to eActLine. The tool's type is not changed by the lookup, and keyboard
    // values such as eActDelete give null.
    if (tool->type() == type) return tool;
    for (const VxAction* variant : tool->variants())
      if (variant->type() == type) return tool;
  }
  return nullptr;
}

// In the order they were added, with the select tool first.
QList<QAction*> VxMeasureBar::tools() const { return toolGroup_->actions(); }
