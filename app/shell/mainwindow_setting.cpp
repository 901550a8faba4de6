// The main window's preferences: the dialog's pages are loaded from the
// window's state before each showing and read back only when it is
// accepted.  The column states and the calibrations apply at once, the
// shape defaults to shapes made afterwards, the language from the next
// start; everything reaches the settings file at once.
#include "measure/vxcalibmanagerpanel.h"
#include "measure/vxmeasurebar.h"
#include "measure/vxmeasureinfo.h"
#include "shell/mainwindow.h"
#include "shell/vxlangpanel.h"
#include "shell/vxmodal.h"
#include "shell/vxoptionpanel.h"
#include "shell/vxsavepanel.h"
#include "shell/vxsetdlg.h"
#include "shell/vxshapesetpanel.h"

void MainWindow::onSetting() {
  setDlg->savePanel()->setParams(saveParam);
  setDlg->langPanel()->setLanguage(language);
  setDlg->optionPanel()->setStates(measureStates);
  setDlg->shapeSetPanel()->setProps(shapeProperties);
  setDlg->calibPanel()->setCalibrations(calibrations, unusableCalibrations);
  if (VxModal::exec(*setDlg) != QDialog::Accepted) return;

  saveParam = setDlg->savePanel()->getParams();
  language = setDlg->langPanel()->getLanguage();
  measureStates = setDlg->optionPanel()->getStates();
  shapeProperties = setDlg->shapeSetPanel()->props();
  calibrations = setDlg->calibPanel()->calibrations();
  if (measureInfo) measureInfo->setShapeItemStates(measureStates);
  if (measureBar) measureBar->addCalibrations(calibrations);
  saveSettings();
}
