// The stitching result view: the tab in which a live stitch grows.
//
// For now it keeps what the camera hands it (the engine to read the canvas
// from, the last stitch report and the enlarging notice) and shows
// nothing: the canvas drawing, tracking and the cropped panorama at the end
// come with the view's own paint widget.
#ifndef NELVA_VIEWS_VXSTITCHVIEW_H
#define NELVA_VIEWS_VXSTITCHVIEW_H

#include "views/vxproview.h"

class CVxProcessor;

class VxStitchView : public VxProView {
  Q_OBJECT

 public:
  explicit VxStitchView(QWidget* parent = nullptr);

  // The engine whose canvas the view reads (null: none).
  void installProcessor(CVxProcessor* processor) { processor_ = processor; }
  CVxProcessor* processor() const { return processor_; }
  // One stitch report: the canvas and its size, the frame's size, its
  // registered place, quality and sharpness, and whether the canvas was
  // updated or resized.
  void present(void* canvasData, int canvasW, int canvasH, int frameW, int frameH, int posX,
               int posY, int quality, float sharpness, int update, int sizeChanged);
  using VxProView::present;
  // The notice shown while the canvas is being enlarged.
  void setExpanding(bool on) { expanding_ = on; }
  bool isExpanding() const { return expanding_; }

  int reportCount() const { return reports_; }
  QPoint lastPosition() const { return lastPosition_; }

 private:
  CVxProcessor* processor_ = nullptr;
  bool expanding_ = false;
  int reports_ = 0;
  QPoint lastPosition_;
};

#endif  // NELVA_VIEWS_VXSTITCHVIEW_H
