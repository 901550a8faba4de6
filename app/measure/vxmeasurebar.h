// The measurement tool bar: the shape tools, the calibration (magnification)
// and unit lists, the layer/burn switch, delete-all and the CSV export.
//
// For now it holds the two lists, the layer switch and the interface the
// main window wires; the tool buttons come with the measurement tools.
// The calibration list always starts with the entry "NA" (index 0: no
// calibration), followed by one entry per stored calibration.  GUI thread.
#ifndef NELVA_MEASURE_VXMEASUREBAR_H
#define NELVA_MEASURE_VXMEASUREBAR_H

#include <QList>
#include <QToolBar>

#include "measure/vxshapetypes.h"

class QComboBox;

// A measurement tool action; the five the keyboard reaches have these
// values.
enum eActType : int {
  eActSelect = 0,
  // 1 to 23 are the drawing tools; 24 to 27 are no tools.
  eActMoveLeft = 28,
  eActMoveRight = 29,
  eActMoveUp = 30,
  eActMoveDown = 31,
  eActDelete = 32,
};

class VxMeasureBar : public QToolBar {
  Q_OBJECT

 public:
  explicit VxMeasureBar(QWidget* parent = nullptr);

  // Replaces the calibration entries after "NA"; the selection goes back
  // to "NA".
  void addCalibrations(const QList<Calibration>& calibrations);
  void addCalibration(const QString& magnification);
  void setWithLayer(bool withLayer);
  bool withLayer() const { return withLayer_; }
  // An index outside the list selects nothing new.
  void setMagnifyIndex(int index);
  int getMagnifyIndex() const;
  void setUnitIndex(int index);
  int getUnitIndex() const;
  // The buttons that act on the measurement list.
  void setEnable(bool enabled);
  bool listButtonsEnabled() const { return listEnabled_; }
  // The shape tools and the two lists (off while a calibration is drawn).
  void enableBtn(bool enabled);
  bool toolsEnabled() const { return toolsEnabled_; }
  // Checks the select tool again; no `clicked` follows.
  void setSelectMode();
  // The tool shown checked (0: select).
  int checkedTool() const { return checkedTool_; }

 signals:
  void clicked(eActType act);
  void scaleBarClicked();
  void deleteAllClicked();
  void saveWithLayer(bool withLayer);
  void calibrationClicked();
  void curUnitChanged(int index);
  void curMagnifyChanged(int index);
  void exportClicked();

 private:
  QComboBox* magnify_;
  QComboBox* unit_;
  bool withLayer_ = true;
  bool listEnabled_ = false;
  bool toolsEnabled_ = true;
  int checkedTool_ = 0;
};

#endif  // NELVA_MEASURE_VXMEASUREBAR_H
