// The preferences dialog and its pages.
#include "shell/vxsetdlg.h"

#include <QDialogButtonBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "shell/maploader.h"
#include "shell/vxsavepanel.h"

VxSetDlg::VxSetDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(MapLoader::text("ids_option"));
  pages_ = new QTabWidget(this);
  savePanel_ = new VxSavePanel(true);
  pages_->addTab(savePanel_, MapLoader::text("ids_save"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_);
  layout->addWidget(buttons);
}
