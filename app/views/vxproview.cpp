// The processing-result view base.
#include "views/vxproview.h"

#include "shell/vxappcontext.h"
#include "views/vxwidget.h"

VxProView::VxProView(QWidget* parent) : VxView(parent) {}

ImageSaveJob VxProView::saveJob(const QString& path, bool withLayer, MeasurementsFate* fate) {
  if (VxWidget* widget = resultWidget()) return widget->saveJob(path, withLayer, fate);
  return VxView::saveJob(path, withLayer, fate);
}

void VxProView::takeSaved(const ImageSaveOutcome& outcome, MeasurementsFate fate) {
  if (VxWidget* widget = resultWidget()) widget->takeSaved(outcome, fate);
  saved_ = fate != MeasurementsFate::kLeftOut;
}

bool VxProView::closeView(bool save) {
  // A tab closed mid-run: the dock stops the camera's engine, which would
  // otherwise go on with no view to show its work.  It is told while the
  // view still processes, so that the stop ends the view's run (and the
  // bar's) the way every stop does.
  if (isProcessing()) emit close(type());
  setProcessing(false);
  if (!save) return true;
  // A result still being finished has nothing to save yet: the tab stays
  // and shows the result when it is there.
  if (isFinishing()) return false;
  // Closes once the save it starts has been written.
  saveImage(false, VxAppContext::current().withLayer());
  return false;
}
