// What views, shapes and measurement managers read of the main window.
//
// They never include the main window: they ask the one installed context
// (the main window installs itself; a test installs a fake).  Without one
// installed, `current()` answers with neutral values: no current view, no
// calibration (resolution 0, unit pixel), each kind's colour from
// getDefColor with width 0 and a solid pen, the home folder, "*.jpg", the
// layer kept, no generated file name and no dialog parent; no timed
// capture (interval 0, no count, no total time, no light), no result views,
// no processing bar and nowhere to show a message.  GUI thread only, but
// for a thread that paints under a VxPaintValues::Use, which is answered
// from the values it holds.
#ifndef NELVA_SHELL_VXAPPCONTEXT_H
#define NELVA_SHELL_VXAPPCONTEXT_H

#include <QString>
#include <memory>

#include "camera/vxcameratypes.h"
#include "measure/vxshapetypes.h"
#include "shell/filereplacement.h"
#include "shell/maploader.h"

class QWidget;
class VxProView;
class VxView;

class VxAppContext {
 public:
  VxAppContext() = default;
  // Uninstalls itself when it is the installed context.
  virtual ~VxAppContext();
  VxAppContext(const VxAppContext&) = delete;
  VxAppContext& operator=(const VxAppContext&) = delete;

  // The view of the current tab, or null.
  virtual VxView* currentView() const = 0;
  // Pixels per metre in force for the current view; 0 or less: none.
  virtual double getResolution() const = 0;
  // The unit values are shown in (pixel while there is no resolution).
  virtual eUnit getUnit() const = 0;
  // The default pen of a kind 0 to 24 (the default-property list).
  virtual tagShapeProperty shapeProperty(eShapeType type) const = 0;
  // Start folder of the open, save and export dialogs, which update it.
  virtual QString defaultWorkDir() const = 0;
  virtual void setDefaultWorkDir(const QString& folder) = 0;
  // The filter preselected in a view's save dialog, which updates it.
  virtual QString defaultImgFmt() const = 0;
  virtual void setDefaultImgFmt(const QString& filter) = 0;
  // Whether saved images keep the shapes as a layer (else burnt in).
  virtual bool withLayer() const = 0;
  // The next generated name of an image (false) or a video (true); empty
  // when none could be made (the context has told the user).
  virtual QString getSaveFileName(bool video) = 0;
  // The parent of the measurement dialogs.
  virtual QWidget* dialogParent() const = 0;
  // The zoom shapes are drawn at: the current view's, 0 without one.
  virtual double viewScale() const;

  // What the camera reads and asks of the main window; each has a neutral
  // answer.
  // Pixels per metre of the calibration chosen in the measurement bar.
  virtual double calibrationResolution() const { return 0.0; }
  // Timed capture: the interval in seconds (0: one capture a frame), the
  // number of captures and the total time in seconds (<= 0: no limit), and
  // the seconds of light before each capture (<= 0: no light).
  virtual double getCaptureTime() const { return 0.0; }
  virtual int getCaptureNum() const { return 0; }
  virtual int getCaptureTotalTime() const { return -1; }
  virtual int getCaptureCompTime() const { return -1; }
  // A new result view for stitching or depth of field (its live inset in
  // corner `pos`), not yet a tab; null when none could be made.
  virtual VxProView* createStitchView() { return nullptr; }
  virtual VxProView* createEdfView(ePOS pos);
  // Adds the view as a tab (or deletes it when it cannot be added).
  virtual void addViewTab(VxView* view, QString title, int width, int height, double resolution,
                          bool makeCurrent);
  // The I/O-line settings of the trigger options (all 0 without a main
  // window).
  virtual IOParam triggerIoParam() const { return {}; }
  // The result view that is processing, or null.
  virtual VxView* processingView() const { return nullptr; }
  // The processing view stops processing.
  virtual void endProcessing() {}
  // The processing bar's buttons go back to rest (and are enabled).
  virtual void resetAdvStatus(bool) {}
  // A passing message for the user (the status bar's, for a few seconds).
  virtual void showMessage(const QString&) {}
  // The message that a generated file was written to `path`, or that it
  // could not be and why.
  void showSaved(const QString& path, const WriteResult& result);

  // The installed context, or the neutral one; on a thread under a
  // VxPaintValues::Use, that one's.
  static VxAppContext& current();
  // Installs a context (null: the neutral one again).
  static void install(VxAppContext* context);

 private:
  friend class VxPaintValues;
  static void installForThisThread(VxAppContext* context);
};

// What painting shapes reads of the window: the zoom, the resolution and
// the unit in force, and the language's texts, taken as they were, so that
// copies of the shapes paint as the window showed them on another thread
// or later.  While a Use lives, its thread's VxAppContext::current()
// answers with these values (and for all else as no window does) and its
// MapLoader::text with these texts.
class VxPaintValues {
 public:
  // The window's values now (GUI thread).
  static VxPaintValues ofWindow();
  // These values, with the window's texts now (GUI thread).
  VxPaintValues(double scale, double resolution, eUnit unit);
  // No zoom, resolution or texts (any thread).
  VxPaintValues() = default;

  double scale() const { return scale_; }
  double resolution() const { return resolution_; }
  eUnit unit() const { return unit_; }
  // Painting under both gives the same labels.
  bool sameAs(const VxPaintValues& other) const;

  class Use {
   public:
    explicit Use(const VxPaintValues& values);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    class Context;
    std::unique_ptr<Context> context_;
    MapLoader::ThisThread texts_;
  };

 private:
  double scale_ = 0.0;
  double resolution_ = 0.0;
  eUnit unit_ = eUnitPixel;
  MapLoader::Table texts_;
  quint64 textsGeneration_ = ~quint64(0);
};

#endif  // NELVA_SHELL_VXAPPCONTEXT_H
