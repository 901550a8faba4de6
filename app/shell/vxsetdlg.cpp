// The preferences dialog.
#include "shell/vxsetdlg.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "measure/vxcalibmanagerpanel.h"
#include "shell/main.h"
#include "shell/maploader.h"
#include "shell/vxlangpanel.h"
#include "shell/vxoptionpanel.h"
#include "shell/vxsavepanel.h"
#include "shell/vxshapesetpanel.h"

namespace {

QFrame* framedPanel(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
  return frame;
}

}  // namespace

VxSetDlg::VxSetDlg(QWidget* parent) : QDialog(parent) {
  // CustomizeWindowHint drops the default title bar buttons, leaving only those named here.
  // Closing the window counts as a rejection, like Cancel.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(MapLoader::text("ids_option"));
  setFixedSize(DpiScale(640), DpiScale(480));

  // The page buttons, by page.
  QFrame* buttonPanel = framedPanel(this);
  auto* buttonColumn = new QVBoxLayout(buttonPanel);
  buttonColumn->setSpacing(2);
  buttonColumn->setContentsMargins(0, 0, 0, 0);
  pageButtons_ = new QButtonGroup(this);
  pageButtons_->setExclusive(true);
  // The position is both the button's id and the tab index in pages_, so this order has to match
  // the addTab loop below.
  const char* const titles[] = {"ids_save", "ids_misclang", "ids_measurelist", "ids_object",
                                "ids_beilv"};
  for (int id = 0; id < 5; ++id) {
    auto* button = new QPushButton(MapLoader::text(titles[id]), buttonPanel);
    button->setCheckable(true);
    // Push buttons in a dialog are auto-default otherwise, and Enter could then turn the page
    // instead of confirming.
    button->setAutoDefault(false);
    pageButtons_->addButton(button, id);
    buttonColumn->addWidget(button);
  }
  buttonColumn->addStretch();
  // Matches the first tab, which QTabWidget makes current by itself. setChecked emits no click
  // signal, so checking another button here would not turn the page.
  pageButtons_->button(0)->setChecked(true);

  QFrame* pagePanel = framedPanel(this);
  pages_ = new QTabWidget(pagePanel);
  // With the bar hidden the tab widget is a plain stack that the page buttons switch, which is why
  // the tabs get empty titles.
  pages_->tabBar()->hide();
  // The pages are made without a parent; addTab hands them to the tab widget, which deletes them
  // with the dialog.
  savePanel_ = new VxSavePanel(true);
  langPanel_ = new VxLangPanel(nullptr);
  optionPanel_ = new VxOptionPanel(nullptr);
  shapeSetPanel_ = new VxShapeSetPanel(nullptr);
  calibPanel_ = new VxCalibManagerPanel(nullptr);
  for (QWidget* page : {static_cast<QWidget*>(savePanel_), static_cast<QWidget*>(langPanel_),
                        static_cast<QWidget*>(optionPanel_), static_cast<QWidget*>(shapeSetPanel_),
                        static_cast<QWidget*>(calibPanel_)})
    pages_->addTab(page, QString());
  auto* pageLayout = new QVBoxLayout(pagePanel);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->addWidget(pages_);

  auto* panels = new QHBoxLayout;
  panels->setSpacing(5);
  panels->addWidget(buttonPanel);
  panels->addWidget(pagePanel, 1);

  cancelButton_ = new QPushButton(MapLoader::text("ids_cancel"), this);
  cancelButton_->setAutoDefault(false);
  okButton_ = new QPushButton(MapLoader::text("ids_ok"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancelButton_);
  buttons->addWidget(okButton_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(panels, 1);
  layout->addLayout(buttons);

#if QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
  connect(pageButtons_, &QButtonGroup::idClicked, this, &VxSetDlg::onButtonClicked);
#else
  // Before Qt 5.15 there is no idClicked; buttonClicked is overloaded there, so the int version
  // has to be picked explicitly.
  connect(pageButtons_, QOverload<int>::of(&QButtonGroup::buttonClicked), this,
          &VxSetDlg::onButtonClicked);
#endif
  // Enter works too, since a button pressed by the dialog through click() also emits released.
  // Both slots merely hide the dialog and set its result, so edits stay in the pages after Cancel
  // until they are loaded again.
  connect(okButton_, &QPushButton::released, this, &QDialog::accept);
  connect(cancelButton_, &QPushButton::released, this, &QDialog::reject);
}

// A call from code turns the page but leaves the checked button as it is; such a caller has to
// check the button too.
void VxSetDlg::onButtonClicked(int id) { pages_->setCurrentIndex(id); }
