// The processing-result view base.
#include "views/vxproview.h"

#include "shell/vxappcontext.h"

VxProView::VxProView(QWidget* parent) : VxView(parent) {}

bool VxProView::closeView(bool save) {
  setProcessing(false);
  if (!save) return true;
  return !saveImage(false, VxAppContext::current().withLayer()).isEmpty();
}
