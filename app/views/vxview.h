// The base of every page of the view tabs: the live view, still images and
// the results of stitching and depth of field.
//
// A view owns the page's two scroll bars and the layout around the paint
// widget that a subclass inserts at index 0 of the content row, keeps the
// zoom (a step of the shared zoom table g_zoom), maps scroll bar positions
// to image offsets, fits the image to the window, and saves the shown image
// under a generated name (quick save) or a name from the save dialog.
// Everything that depends on what the page shows is a virtual operation
// with a neutral default.
//
// A save is written on the saver's thread (views/imagesaver.h): while one
// runs, the view is saving (savingChanged) and its measurements cannot be
// changed, and saveEnded tells how it ended.
//
// Units: the scale is a factor (1.0: one image pixel per screen pixel).
// Offsets are image pixels from the image's centre to the image point shown
// at the paint widget's centre.  QSize(-1, -1) means "no size".  GUI thread.
#ifndef NELVA_VIEWS_VXVIEW_H
#define NELVA_VIEWS_VXVIEW_H

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

#include "measure/vxshapetypes.h"
#include "views/imagesavejob.h"

class QHBoxLayout;
class QResizeEvent;
class QScrollBar;
class VxMeasureManager;
struct ImageSaveOutcome;

// What a view shows.
enum eViewType {
  eLiveView = 0,    // the open camera
  eStillView = 1,   // a captured or opened image
  eResultView = 2,  // a stitching or depth-of-field result
};

class VxView : public QWidget {
  Q_OBJECT

 public:
  explicit VxView(QWidget* parent = nullptr);
  ~VxView() override;

  // The frame size after a resolution change.
  virtual void setInitSize(int width, int height);
  // Puts the measurement layer back to its resting state.
  virtual void resetMManager();
  // The view's measurement manager; null: the view has no measurement layer.
  virtual VxMeasureManager* getMManager();
  // The image point shown at the paint widget's centre.
  virtual QPointF getCenter2Image() const;
  // The number of image columns visible across the paint widget.
  virtual double getWidth2Image() const;
  // Status-bar texts: "<width> x <height>" of the canvas, and the resolution.
  virtual QString getCanvSizeInfo() const;
  virtual QString getCanvResInfo() const;
  virtual bool saveEnabled() const;
  virtual bool quickSaveEnabled() const;
  // True while a stitching or depth-of-field engine feeds the view.
  virtual void setProcessing(const bool& processing);
  // The view's run has ended and its result is being finished: there is
  // nothing to save yet (resultReady follows).
  virtual bool isFinishing() const;
  virtual double getScale() const;
  // Shows one 24-bit frame whose rows are padded to 4 bytes.
  virtual void present(void* data, int width, int height) = 0;
  virtual eViewType type() const = 0;
  virtual QImage getCurImage();
  virtual bool supportMeasure() const;
  // Prepares the view for closing its tab; `save` saves the image first
  // where the view offers saving.  False: the view stays open for now; a
  // save it started then ends in saveEnded, after which it may close.
  virtual bool closeView(bool save);
  virtual void setWatermark(const QString& text);
  virtual QString getWatermark() const;
  // Asks for the path to save to; empty: cancelled.
  virtual QString getSavePath();
  virtual void setScale(const double& scale);
  // The paint widget's size in screen pixels.
  virtual QSize getWidgetSize() const;
  // The size of the shown image in image pixels.
  virtual QSize getCanvasSize() const;
  // The size that fitting uses (the canvas unless a view says otherwise).
  virtual QSize getFrameSize() const;
  virtual void setOffsetY(const int& y);
  virtual void setOffsetX(const int& x);
  virtual QPoint getOffsetPt() const;

  // The index in g_zoom of the current scale (the 100 % step when the scale
  // is no step).
  int getScaleIndex() const;
  // Applies a zoom in percent; 0 or less does nothing.
  void updateScale(const int& percent);
  // Chooses and applies the largest step, at most 100 %, below the ratio
  // that fits the frame into the widget, and emits scaleIndexChanged.
  void fitWindow();
  // Ranges, values and visibility of the scroll bars for the scale.
  void updateScrollBar(const double& scale);
  // Saves the shown image: quick under the next generated name, otherwise
  // under a name from the save dialog, after saying so when the chosen
  // type cannot keep the measurements (the user may go on or choose
  // another).  True when a save was started; saveEnded follows.  A failed
  // save names the file and why: in a message box after the dialog, in the
  // passing message of a quick save, which also says where a quick save
  // went.
  bool saveImage(bool quick, bool withLayer);
  // Starts writing the shown image to `path` in place of any file of that
  // name, without a question: withLayer keeps the shapes as a layer in the
  // file, otherwise they are burnt into the pixels (views/imagesavejob.h).
  // It ends as a quick save or as one through the dialog.
  void startSave(const QString& path, bool withLayer, bool quick);
  // A save of this view has not ended yet.
  bool isSaving() const { return saves_ > 0; }

  // Whether fitWindow has run (a tab is fitted the first time it shows).
  bool isFitted() const { return fitted_; }
  bool isProcessing() const { return processing_; }

  // QWidget::close stays reachable beside the signal of the same name.
  using QWidget::close;

 signals:
  // The paint widget's measurement messages and line profile, relayed.
  void customMeasureMsg(eMMsg msg, int value);
  void profileMsg(int* data, int row, bool gray);
  // The live view's tab was closed.
  void close(eViewType type);
  // The zoom step fitWindow chose.
  void scaleIndexChanged(int index);
  void canvChanged();
  void canUndoChanged(bool bchanged);
  // A finishing view's result is there.
  void resultReady();
  // The first save began (true), or the last one ended (false).
  void savingChanged(bool saving);
  // A save ended: with `name` the full name of a quick save, the file name
  // alone after a dialog save into a folder (the whole path at the root);
  // written tells whether the file holds the image.  A dialog save that
  // failed has no name.
  void saveEnded(const QString& name, bool written);

 protected:
  void resizeEvent(QResizeEvent* event) override;

  // The save of the shown image to `path`, and what becomes of the shapes
  // (views/imagesavejob.h); without pixels when the view has none to save.
  virtual ImageSaveJob saveJob(const QString& path, bool withLayer, MeasurementsFate* fate);
  // The view after a written save of its image: it takes the drawn pixels
  // and marks its shapes saved as `fate` says.
  virtual void takeSaved(const ImageSaveOutcome& outcome, MeasurementsFate fate);
  // Writes the save: on the saver's thread, `ended` running here once it
  // has ended (never after the view has gone).
  virtual void write(ImageSaveJob job, std::function<void(const ImageSaveOutcome&)> ended);
  // Whether the view holds shapes a save can lose.
  bool hasMeasurements();

  // The status bar's resolution text for a measurement resolution ("NA"
  // when it is not above 0).
  static QString resolutionText(double resolution);
  // The row that holds the paint widget (index 0) and the vertical bar.
  QHBoxLayout* contentLayout() const { return contentRow_; }
  QScrollBar* verticalBar() const { return verBar_; }
  QScrollBar* horizontalBar() const { return horBar_; }

 private slots:
  void onVerScrollBarChanged(int y);
  void onHorScrollBarChanged(int x);

 private:
  bool saveThroughDialog(bool withLayer);
  void setSaving(bool saving);
  void endSave(const ImageSaveOutcome& outcome, bool quick, MeasurementsFate fate);

  int saves_ = 0;  // started and not ended
  bool fitted_ = false;
  bool processing_ = false;
  QHBoxLayout* contentRow_ = nullptr;
  QScrollBar* verBar_ = nullptr;
  QScrollBar* horBar_ = nullptr;
};

#endif  // NELVA_VIEWS_VXVIEW_H
