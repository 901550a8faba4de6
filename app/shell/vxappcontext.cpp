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
    // The home folder stands in only until a folder is set.
    return workDir_.isNull() ? QDir::homePath() : workDir_;
  }
  void setDefaultWorkDir(const QString& folder) override { workDir_ = folder; }
  QString defaultImgFmt() const override { return imageFilter_; }
  void setDefaultImgFmt(const QString& filter) override { imageFilter_ = filter; }
  bool withLayer() const override { return true; }
  QString getSaveFileName(bool) override { return QString(); }
  QWidget* dialogParent() const override { return nullptr; }

 private:
  // The neutral context is a static in current(), so a folder or filter set on it is remembered
  // for the rest of the run.
  QString workDir_;
  QString imageFilter_ = QStringLiteral("*.jpg");
};

// Neither pointer owns its context. t_thisThread, set while a VxPaintValues::Use lives, goes
// before g_installed on its own thread and is not seen by others.
VxAppContext* g_installed = nullptr;
thread_local VxAppContext* t_thisThread = nullptr;

}  // namespace

VxAppContext::~VxAppContext() {
  // The comparison matters because other contexts come and go meanwhile: the end of a Use's
  // Context must not uninstall the main window.
  if (g_installed == this) g_installed = nullptr;
}

double VxAppContext::viewScale() const {
  const VxView* view = currentView();
  return view ? view->getScale() : 0.0;
}

VxProView* VxAppContext::createEdfView(ePOS) { return nullptr; }

// Takes the view over even here, where no tab can hold it, so the caller must not use the pointer
// after the call.
void VxAppContext::addViewTab(VxView* view, QString, int, int, double, bool) { delete view; }

void VxAppContext::showSaved(const QString& path, const WriteResult& result) {
  const QString shown = QDir::toNativeSeparators(path);
  // Without loaded texts there is no message to format, so the bare path is shown, whether the
  // write succeeded or not.
  if (!g_ml)
    showMessage(shown);
  else if (result)
    showMessage(g_ml->format("ids_savedto", {shown}));
  else
    showMessage(g_ml->format("ids_savefilefail2", {shown, result.reason()}));
}

VxAppContext& VxAppContext::current() {
  // Asked first, so a painting thread returns here without reading g_installed.
  if (t_thisThread) return *t_thisThread;
  static NeutralContext neutral;
  return g_installed ? *g_installed : neutral;
}

// Only swaps the pointer; the context replaced is not deleted.
void VxAppContext::install(VxAppContext* context) { g_installed = context; }

void VxAppContext::installForThisThread(VxAppContext* context) { t_thisThread = context; }

// VxPaintValues

class VxPaintValues::Use::Context final : public NeutralContext {
 public:
  Context(const VxPaintValues& values, VxAppContext* previous)
      : values_(values), previous_(previous) {}
  VxAppContext* previous() const { return previous_; }

  // Overridden because the base class derives the zoom from currentView(), which is null here and
  // would give 0.
  double viewScale() const override { return values_.scale(); }
  double getResolution() const override { return values_.resolution(); }
  eUnit getUnit() const override { return values_.unit(); }

 private:
  // A reference, not a copy: the values must outlive the Use made from them.
  const VxPaintValues& values_;
  VxAppContext* previous_;
};

VxPaintValues VxPaintValues::ofWindow() {
  // Goes through current(), so under a Use this takes that Use's zoom, resolution and unit.
  const VxAppContext& window = VxAppContext::current();
  return VxPaintValues(window.viewScale(), window.getResolution(), window.getUnit());
}

VxPaintValues::VxPaintValues(double scale, double resolution, eUnit unit)
    : scale_(scale),
      resolution_(resolution),
      unit_(unit),
      texts_(g_ml ? g_ml->table() : MapLoader::Table()),
      textsGeneration_(MapLoader::generation()) {}

bool VxPaintValues::sameAs(const VxPaintValues& other) const {
  // The generation number stands in for comparing the text tables entry by entry. Exact comparison
  // of the doubles suits values that are copied, not recomputed.
  return scale_ == other.scale_ && resolution_ == other.resolution_ && unit_ == other.unit_ &&
         textsGeneration_ == other.textsGeneration_;
}

VxPaintValues::Use::Use(const VxPaintValues& values)
    : context_(std::make_unique<Context>(values, t_thisThread)),
      texts_(values.texts_, values.textsGeneration_) {
  // Runs after context_ has recorded the earlier t_thisThread. Uses can therefore nest: an inner
  // one hands back the outer one's context, the outermost null.
  VxAppContext::installForThisThread(context_.get());
}

// Must run on the thread that made the Use, and nested ones must end in reverse order, or a
// pointer to a destroyed context would be put back. context_ is still alive here, as members go
// after the body.
VxPaintValues::Use::~Use() { VxAppContext::installForThisThread(context_->previous()); }
