// A measurement manager's layer as its view shows it, kept between paints.
//
// The picture is a scene's (vxlayerscene.h) of copies of the manager's
// shapes.  The manager tells the kept layer how its list changes (inserted,
// removing, resetting and reset, and the calibration line's), and the
// shapes of the list tell it when they change (VxShape::Watcher); a paint
// hands what changed to the scene as edits, with the view to show, and a
// paint costs what changed, not what the layer holds.  Nothing is copied
// or followed before the first paint: a manager never shown costs nothing.
//
// A layer that weighs less than kOwnThreadFrom shapes is brought up to
// date at once, on the GUI thread; a shape of many points or a long text
// weighs as the rectangles its painting costs (weight()).  A heavier one
// is on a thread of its own, one
// job after another: meanwhile a paint shows the last picture there is,
// at another view (a zoom, a pan) scaled and moved to where it belongs,
// and the view repaints when a newer picture is ready.  The pictures come
// in the order of the states they show, so one shown is never followed by
// an older one.  A large layer's copies made anew (a layer opened, "delete
// all" undone) are made kCopyBatch an event-loop turn.
//
// GUI thread; the scene of a large layer is its thread's, and goes with
// that thread's last job.
#ifndef NELVA_MEASURE_VXKEPTLAYER_H
#define NELVA_MEASURE_VXKEPTLAYER_H

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <future>
#include <memory>
#include <vector>

#include "measure/vxlayerscene.h"
#include "measure/vxshape.h"

class QPainter;
class QWidget;

// Deletes shapes that nothing holds any more (out of every list and
// command, watched by nobody) on the layers' threads: hundreds of thousands
// take the GUI thread a fifth of a second.  A few are deleted at once, as
// all are once the application has ended.
void deleteShapesAway(QList<VxShape*> shapes);

class VxKeptLayer : public QObject, private VxShape::Watcher {
  Q_OBJECT

 public:
  static constexpr int kOwnThreadFrom = 2000;
  static constexpr int kCopyBatch = 16384;
  // What a rectangle with its label holds, against which a shape's points
  // and characters are weighed.
  static constexpr int kPointsOfARectangle = 4;
  static constexpr int kCharactersOfARectangle = 32;

  // The manager's list and calibration line, read as they are at each
  // call; the manager outlives the kept layer.
  VxKeptLayer(const QList<VxShape*>& shapes, VxShape* const& calibration);
  ~VxKeptLayer() override;

  // The list's changes: shapes[index] is new; shapes[index] is about to
  // leave the list; the whole list is about to be replaced (or emptied),
  // and was.
  void inserted(int index);
  void removing(int index);
  void resetting();
  void reset();
  // The calibration line is about to be replaced or deleted, and was.
  void calibrationChanging();
  void calibrationChanged();

  // Paints the layer on `painter` at its transform within `clip` (painter
  // coordinates), as the kept picture has it; `view` is repainted when a
  // newer picture is ready.
  void paint(QPainter& painter, const QRect& clip, QWidget* view);
  // Copies (clone) of the shapes as they stand now: a small layer's, or
  // one never shown, made here; a large one's from its scene, on its
  // thread.
  ShapeCopies copies();
  // The last paint showed the layer as it stands.
  bool showsCurrent() const;

 private:
  struct Worker;

  void shapeChanged(VxShape* shape) override;
  void watch(VxShape* shape);
  std::unique_ptr<VxShape> copyOf(VxShape* shape);
  // Copies the next batch of a layer made anew, and asks for a paint.
  void copyBatch();
  // The edits of the changes so far.
  void collectChanges();
  // What painting the list weighs, in rectangles: a shape each, and its
  // points and characters beyond a rectangle's few; counted no further
  // than `enough`.
  int weight(int enough) const;
  // Runs the layer on a thread of its own, or on this one again, as its
  // weight asks.
  void chooseThread();
  void takePicture(const QImage& picture, const VxLayerScene::View& view, quint64 serial);
  // Hands the copies asked for meanwhile to the layer's thread with the
  // edits so far; makes them here when there are no threads any more.
  void askCopies();
  void answerCopiesHere();
  void drawPicture(QPainter& painter, const VxLayerScene::View& view) const;

  const QList<VxShape*>& shapes_;
  VxShape* const& calibration_;
  // Until the first paint nothing is copied or followed.
  bool awake_ = false;
  // The edits not yet handed to the scene, the shapes changed since, and
  // whether the calibration line changed.
  VxLayerScene::Edits edits_;
  QSet<VxShape*> changed_;
  bool calibrationChanged_ = true;
  // While a layer made anew is being copied: the first shape not copied,
  // and the copies asked for meanwhile.
  int copied_ = -1;
  std::vector<std::shared_ptr<std::promise<ShapeList>>> copiesAsked_;
  bool batchPending_ = false;
  // The scene on this thread, or the thread that has it.
  std::unique_ptr<VxLayerScene> scene_;
  std::shared_ptr<Worker> worker_;
  // What a large layer's thread was last asked for and gave.
  VxLayerScene::View asked_;
  bool askedAny_ = false;
  quint64 serial_ = 0;
  QImage picture_;
  VxLayerScene::View pictureView_;
  quint64 pictureSerial_ = 0;
  // The last paint showed the picture of the last edits at its view.
  bool paintedCurrent_ = false;
  QPointer<QWidget> view_;
};

#endif  // NELVA_MEASURE_VXKEPTLAYER_H
