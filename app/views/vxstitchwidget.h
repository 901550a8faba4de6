// The stitching result view's paint widget: the canvas around the current
// frame while a live stitch grows, the still panorama once it ends.
//
// While stitching, the widget keeps a region-of-interest image: the part
// of the engine's canvas that fills the widget at the view's scale, read
// through CVxBlend::getData.  Over it the live frame is drawn at its
// registered place inside a frame whose colour tells the registration
// quality, with a bar above telling its sharpness and a red notice while
// the canvas is enlarged.  In track mode the region follows the current
// frame; without it the user scrolls and zooms freely and the region is
// read again only after such a change.
//
// When stitching ends, the widget takes the engine and finishes the run
// off the GUI thread (StitchEnding): the last frames are registered and
// blended and the cropped panorama is read whole there, while the widget
// shows the canvas as it last read it with a notice that the panorama is
// being finished.  The panorama comes back through a queued signal and
// becomes the widget's image; a widget that goes first gives the ending
// up.  GUI thread, but for the mailbox the ending posts through.
#ifndef NELVA_VIEWS_VXSTITCHWIDGET_H
#define NELVA_VIEWS_VXSTITCHWIDGET_H

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMetaType>
#include <QRect>
#include <memory>

#include "views/vxwidget.h"

class CVxProcessor;
class StitchEnding;

// A finished run's panorama: the engine's crop read whole, or at the
// largest whole reduction that fits one image.
struct VxStitchPanorama {
  bool covered = false;  // the run covered something (its crop has an area)
  QImage image;          // null when it could not be made or read
  int reduction = 1;     // canvas pixels per image pixel along each axis
};
Q_DECLARE_METATYPE(VxStitchPanorama)

class VxStitchWidget : public VxWidget {
  Q_OBJECT

 public:
  explicit VxStitchWidget(QWidget* parent = nullptr);
  // Gives a run still being finished up.
  ~VxStitchWidget() override;

  // The canvas size; while stitching the offset centres the current frame.
  void setInitSize(int width, int height);
  void setScale(const double& scale);
  void setXOffset(int x);
  void setYOffset(int y);
  void setTrack(const bool& track);
  bool isTracking() const { return track_; }

  // A live frame: 24-bit pixels, rows padded to 4 bytes; shown only while
  // stitching once a region of the canvas is known.
  void present(void* data, int width, int height);
  // A stitching report: the canvas (its pixels are read through the
  // engine), its size, the current frame's size and registered place, the
  // registration quality (2 doubtful, 3 lost), its sharpness, whether the
  // canvas was updated and whether it was resized.
  void present(void* outData, int outW, int outH, int curW, int curH, int posX, int posY,
               int quality, float sharpness, int bupdate, int bsize);
  // The canvas rectangle shown while stitching, from the frame's place in
  // track mode or the offset otherwise, moved into the canvas.
  void calcRoiRect(const int& posX, const int& posY, const int& curW, const int& curH);
  // Reads the region-of-interest image again when `bupdate`, a pending
  // change or track mode asks for it.
  void updateRoiImage(int bupdate);
  // Ends the live stitch: the live frame, tracking and the shapes drawn
  // meanwhile go, and the engine is no longer read.
  void endStitch();
  // Finishes the run of `engine`, whose owner has let it go, off this
  // thread; its panorama becomes the image when it comes (resultReady).
  void finishPanorama(std::unique_ptr<CVxProcessor> engine);

  void installProcessor(CVxProcessor* processor) { processor_ = processor; }
  CVxProcessor* processor() const { return processor_; }
  void setExpanding(bool expanding);

  bool isStitching() const { return stitching_; }
  // A run has ended and its panorama is being finished.
  bool isFinishing() const { return finishing_; }
  bool isExpanding() const { return expanding_; }
  QRect roiRect() const { return roiRect_; }
  // The current frame's place and size on the canvas, as last reported.
  QRect currentFrame() const { return QRect(posX_, posY_, curW_, curH_); }
  const QImage& roiImage() const { return roiImage_; }
  QColor frameColour() const { return frameColour_; }
  float sharpness() const { return sharpness_; }

 signals:
  void canvasSizeChanged(double scale);
  void trackModeChanged(bool track);
  void changeVerScrollValue(int value);
  void changeHorScrollValue(int value);
  // The finished panorama is the image (or, when it could not be made,
  // the user was told); emitted on the GUI thread.
  void resultReady();
  // Emitted on the ending's thread, queued to takePanorama.
  void panoramaFinished(const VxStitchPanorama& panorama);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointF eventPoint(QMouseEvent* event) const;
  // A repaint now, or only a new region at the next report while stitching.
  void viewChanged();
  // The live frame, its frame, sharpness bar and notice (painter at the
  // widget's centre, scaled).
  void paintLiveFrame(QPainter& painter);
  // The notice that the panorama is being finished, in the middle.
  void paintFinishingNotice(QPainter& painter);
  void takePanorama(const VxStitchPanorama& panorama);

  // Where the ending hands the panorama over: the widget closes it before
  // it goes, under the lock the hand-over holds.
  class Mailbox;

  QImage live_;
  int posX_ = 0, posY_ = 0, curW_ = -1, curH_ = -1;
  QImage roiImage_;
  QRect roiRect_;
  bool track_ = false;
  bool repaintPending_ = false;
  bool stitching_ = false;
  QColor frameColour_{0, 255, 0};
  float sharpness_ = 0;
  CVxProcessor* processor_ = nullptr;
  bool expanding_ = false;
  QFont noticeFont_;
  bool finishing_ = false;
  std::shared_ptr<StitchEnding> ending_;
  std::shared_ptr<Mailbox> mailbox_;
};

#endif  // NELVA_VIEWS_VXSTITCHWIDGET_H
