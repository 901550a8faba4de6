// The measurement tool bar: the shape tools, the calibration (magnification)
// and unit lists, calibration, the scale bar, the layer/burn switch and the
// CSV export.  The bar measures nothing: it only emits signals, which the
// main window turns into work for the current view's measurement manager.
//
// - VxAction, one tool of the bar.  A tool that draws several variants of
//   one shape (angles, lines, parallels, perpendiculars, circles, two
//   circles) carries a drop-down list of its variants; the tool's type is
//   the last variant chosen, while its button keeps the tool's own icon.
// - IconProxyStyle, the style of those drop-down lists: icons only, on
//   items one and a half times as wide as they are high.
// - VxMeasureBar, the bar itself.  The calibration list always starts with
//   the entry "NA" (index 0: no calibration), followed by one entry per
//   stored calibration; the unit list's index is the eUnit value.
// GUI thread.
#ifndef NELVA_MEASURE_VXMEASUREBAR_H
#define NELVA_MEASURE_VXMEASUREBAR_H

#include <QAction>
#include <QIcon>
#include <QList>
#include <QProxyStyle>
#include <QToolBar>
#include <memory>

#include "measure/vxshapetypes.h"

class QActionGroup;
class QComboBox;
class QMenu;

// A measurement tool action: 0 to 23 are the bar's tools; 28 to 32 come
// from the keyboard only.
enum eActType : int {
  eActSelect = 0,
  eActPoint = 1,
  eActAngle = 2,  // three points
  eAct4PtAngle = 3,
  eActArrow = 4,
  eActLine = 5,  // any direction
  eActHLine = 6,
  eActVLine = 7,
  eActParallel = 8,
  eActTwoParallels = 9,
  eActVertical = 10,  // three points
  eAct4PtVertical = 11,
  eActArc = 12,
  eActCurve = 13,
  eActRect = 14,
  eActEllipse = 15,
  eActCircle = 16,
  eAct2PtCircle = 17,
  eAct3PtCircle = 18,
  eActTwoCircles = 19,
  eAct3PtTwoCircles = 20,
  eActAnnulus = 21,
  eActPolygon = 22,
  eActText = 23,
  // 24 to 27 are no tools.
  eActMoveLeft = 28,
  eActMoveRight = 29,
  eActMoveUp = 30,
  eActMoveDown = 31,
  eActDelete = 32,
};

// Paints the drop-down lists of variants: no text, the icon centred at 24
// pixels, a blue fill under the pointer and a grey one on the checked
// variant.  It proxies the application's style.
class IconProxyStyle : public QProxyStyle {
  Q_OBJECT

 public:
  IconProxyStyle();

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
};

class VxAction : public QAction {
  Q_OBJECT

 public:
  // A plain tool carrying `type`.
  VxAction(eActType type, QWidget* parent);
  // A tool of the initial variant `type` with a drop-down list: the i-th
  // icon shows the i-th of `types`; the variant equal to `type` starts
  // checked.  Both lists have the same length.
  VxAction(eActType type, const QList<eActType>& types, const QList<QIcon>& icons, QWidget* parent);
  ~VxAction() override;

  // The tool's current type: for a drop-down tool the variant last chosen.
  eActType type() const { return type_; }
  // The drop-down tool's variants, in list order (empty for a plain tool).
  QList<VxAction*> variants() const;

 private slots:
  // A variant was picked: it becomes the tool's type, the tool is checked
  // and reports itself triggered, as a click on its button would.
  void onTriggered(QAction* action);

 private:
  eActType type_;
  QActionGroup* variantGroup_ = nullptr;  // child of the action
  // Destroyed menu first: the menu draws with the style to its end.
  std::unique_ptr<IconProxyStyle> style_;
  std::unique_ptr<QMenu> menu_;
};

class VxMeasureBar : public QToolBar {
  Q_OBJECT

 public:
  // Builds every tool, action and list, then disables the whole bar until
  // the main window finds a view that measures.
  explicit VxMeasureBar(QWidget* parent = nullptr);

  // Refills the calibration list after "NA".  The selection follows the
  // entry it named: found again by its text, or kept at its index when the
  // list kept its length (an entry renamed in place); otherwise "NA".
  void addCalibrations(const QList<Calibration>& calibrations);
  // Appends one calibration's entry; the selection stays.
  void addCalibration(const QString& magnification);
  // Stores and shows the layer mode; emits nothing.
  void setWithLayer(const bool& withLayer);
  bool withLayer() const { return withLayer_; }
  // Both select the entry at the index clamped to the list.
  void setMagnifyIndex(const int& index);
  int getMagnifyIndex() const;
  void setUnitIndex(const int& index);
  int getUnitIndex() const;
  // The actions that act on the measurement list: export, delete all and
  // the layer mode.
  void setEnable(bool enabled);
  bool listButtonsEnabled() const;
  // The tools, the scale bar, calibration and the two lists (off while a
  // calibration is drawn).
  void enableBtn(bool enabled);
  bool toolsEnabled() const;
  // Checks the select tool again; no `clicked` follows.
  void setSelectMode();
  // The type of the tool shown checked.
  int checkedTool() const;

  // The tool whose type, or one of whose variants, is `type` (null for a
  // value that is no tool).
  VxAction* toolAction(eActType type) const;
  QList<QAction*> tools() const;
  QAction* scaleBarAction() const { return scaleBarAction_; }
  QAction* deleteAllAction() const { return deleteAllAction_; }
  QAction* layerAction() const { return layerAction_; }
  QAction* calibrationAction() const { return calibrationAction_; }
  QAction* exportAction() const { return exportAction_; }
  QComboBox* unitCombo() const { return unit_; }
  QComboBox* magnifyCombo() const { return magnify_; }

 signals:
  void clicked(eActType act);
  void scaleBarClicked();
  void deleteAllClicked();
  void saveWithLayer(bool withLayer);
  void calibrationClicked();
  void curUnitChanged(int index);
  void curMagnifyChanged(int index);
  // The user chose a calibration in the list (curMagnifyChanged follows
  // every change, the bar's own included).
  void magnifyChosen(int index);
  void exportClicked();

 private slots:
  void onActionClicked(QAction* action);
  void onLayerClicked();

 private:
  void addTool(VxAction* tool, const char* icon, const char* tip);
  QAction* addPlainAction(const char* icon, const QString& text);
  void showLayerMode();

  QActionGroup* toolGroup_;
  QComboBox* unit_;
  QComboBox* magnify_;
  QAction* scaleBarAction_;
  QAction* deleteAllAction_;
  QAction* layerAction_;
  QAction* calibrationAction_;
  QAction* exportAction_;
  bool withLayer_ = true;
};

#endif  // NELVA_MEASURE_VXMEASUREBAR_H
