// The processing-result view base.
#include "views/vxproview.h"

#include "shell/vxappcontext.h"

VxProView::VxProView(QWidget* parent) : VxView(parent) {}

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
  return !saveImage(false, VxAppContext::current().withLayer()).isEmpty();
}
