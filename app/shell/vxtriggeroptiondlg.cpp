// The trigger and I/O options dialog.
#include "shell/vxtriggeroptiondlg.h"

#include <QVBoxLayout>

#include "shell/maploader.h"
#include "shell/vxsavepanel.h"

VxTriggerOptionDlg::VxTriggerOptionDlg(QWidget* parent) : QDialog(parent) {
  savePanel_ = new VxSavePanel(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(savePanel_);
}
