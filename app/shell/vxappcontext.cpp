// The installed main-window context and the neutral one.
#include "shell/vxappcontext.h"

#include <QDir>

#include "shell/main.h"
#include "shell/maploader.h"
#include "shell/vxutils.h"
#include "views/vxproview.h"

namespace {

// Answers while no main window is installed: nothing is current, nothing
// is calibrated, and the folders and filter are the settings' defaults.
class NeutralContext : public VxAppContext {
 public:
  VxView* currentView() const override { return nullptr; }
  double getResolution() const override { return 0.0; }
  eUnit getUnit() const override { return eUnitPixel; }
  tagShapeProperty shapeProperty(eShapeType type) const override {
    tagShapeProperty property;
    property.type = type;
    property.color = getDefColor(type);
    return property;
  }
  QString defaultWorkDir() const override {
    return workDir_.isNull() ? QDir::homePath() : workDir_;
  }
  void setDefaultWorkDir(const QString& folder) override { workDir_ = folder; }
  QString defaultImgFmt() const override { return imageFilter_; }
  void setDefaultImgFmt(const QString& filter) override { imageFilter_ = filter; }
  bool withLayer() const override { return true; }
  QString getSaveFileName(bool) override { return QString(); }
  QWidget* dialogParent() const override { return nullptr; }

 private:
  QString workDir_;
  QString imageFilter_ = QStringLiteral("*.jpg");
};

VxAppContext* g_installed = nullptr;

}  // namespace

VxAppContext::~VxAppContext() {
  if (g_installed == this) g_installed = nullptr;
}

double VxAppContext::viewScale() const {
  const VxView* view = currentView();
  return view ? view->getScale() : 0.0;
}

VxProView* VxAppContext::createEdfView(ePOS) { return nullptr; }

void VxAppContext::addViewTab(VxView* view, QString, int, int, double, bool) { delete view; }

void VxAppContext::showSaved(const QString& path, const WriteResult& result) {
  const QString shown = QDir::toNativeSeparators(path);
  if (!g_ml)
    showMessage(shown);
  else if (result)
    showMessage(g_ml->format("ids_savedto", {shown}));
  else
    showMessage(g_ml->format("ids_savefilefail2", {shown, result.reason()}));
}

VxAppContext& VxAppContext::current() {
  static NeutralContext neutral;
  return g_installed ? *g_installed : neutral;
}

void VxAppContext::install(VxAppContext* context) { g_installed = context; }
