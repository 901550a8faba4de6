// The kept layer: the list's changes as edits, the layer's own thread, and
// the picture shown.
#include "measure/vxkeptlayer.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <mutex>
#include <utility>

#include "measure/vxlayerthreads.h"

namespace {

using Edit = VxLayerScene::Edit;

// Below this many shapes a thread is not worth starting for their deletion.
constexpr int kDeleteAwayFrom = 1000;

// The copies, deleted with the last holder.
ShapeList ownedCopies(QList<VxShape*> copies) {
  return ShapeList(new QList<VxShape*>(std::move(copies)), [](const QList<VxShape*>* owned) {
    qDeleteAll(*owned);
    delete owned;
  });
}

ShapeList clonesOf(const QList<VxShape*>& shapes) {
  QList<VxShape*> clones;
  clones.reserve(shapes.size());
  for (const VxShape* shape : shapes) clones << shape->clone();
  return ownedCopies(std::move(clones));
}

}  // namespace

void deleteShapesAway(QList<VxShape*> shapes) {
  if (shapes.size() < kDeleteAwayFrom) {
    qDeleteAll(shapes);
    return;
  }
  auto gone = std::make_shared<QList<VxShape*>>(std::move(shapes));
  if (!startOn(layerThreads(), [gone] { qDeleteAll(*gone); })) qDeleteAll(*gone);
}

// A large layer's thread: the edits and the view it was asked for, taken
// one job after another; each finished picture is handed to the kept
// layer, which the GUI thread alone reads and clears (owner).
struct VxKeptLayer::Worker : std::enable_shared_from_this<Worker> {
  explicit Worker(std::unique_ptr<VxLayerScene> taken) : scene(std::move(taken)) {}

  // The edits, brought up to `at`, and the picture at `view` (null: the
  // view asked for before, if any).
  void ask(VxLayerScene::Edits edits, const VxLayerScene::View* view, quint64 at) {
    const std::lock_guard<std::mutex> lock(mutex);
    for (Edit& edit : edits) inbox.push_back(std::move(edit));
    if (view) {
      target = *view;
      targeted = true;
    }
    serial = at;
    startLocked();
  }

  // The copies, once the edits handed over so far are applied; false, with
  // nothing taken, without threads.
  bool askCopies(std::vector<std::shared_ptr<std::promise<ShapeList>>>& asked) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!startLocked()) return false;
    for (auto& promise : asked) copiesWanted.push_back(std::move(promise));
    asked.clear();
    return true;
  }

  void drop() {
    owner = nullptr;
    std::unique_lock<std::mutex> lock(mutex);
    dropped = true;
    if (running || startLocked()) return;
    // No threads any more: the scene goes here.
    std::unique_ptr<VxLayerScene> gone = std::move(scene);
    lock.unlock();
  }

  // Starts the thread's loop unless it runs; false without threads.
  bool startLocked() {
    if (running) return true;
    running = startOn(layerThreads(), [self = shared_from_this()] { self->run(); });
    return running;
  }

  void run() {
    for (;;) {
      VxLayerScene::Edits edits;
      VxLayerScene::View view;
      bool toShow = false;
      std::vector<std::shared_ptr<std::promise<ShapeList>>> wanted;
      quint64 at = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        edits.swap(inbox);
        wanted.swap(copiesWanted);
        view = target;
        toShow = targeted && !dropped;
        at = serial;
        if (dropped && edits.empty() && wanted.empty()) {
          std::unique_ptr<VxLayerScene> gone = std::move(scene);
          running = false;
          lock.unlock();
          return;  // the scene and its copies go here, off the GUI thread
        }
      }
      scene->apply(std::move(edits));
      // Copies asked for are made before anything waits on a picture.
      if (!wanted.empty()) {
        const ShapeList copies = ownedCopies(scene->copies());
        for (const auto& promise : wanted) promise->set_value(copies);
      }
      const bool shown = toShow && scene->showAt(view, [this, &view] {
        const std::lock_guard<std::mutex> lock(mutex);
        return dropped || !target.sameAs(view);
      });
      if (shown) {
        {
          const std::lock_guard<std::mutex> lock(mutex);
          ready = Ready{scene->picture(), scene->view(), at, true};
        }
        QMetaObject::invokeMethod(
            qApp, [self = shared_from_this()] { self->handOver(); }, Qt::QueuedConnection);
      }
      const std::lock_guard<std::mutex> lock(mutex);
      if (!dropped && inbox.empty() && copiesWanted.empty() &&
          (!targeted || (shown && target.sameAs(view)))) {
        running = false;
        return;
      }
    }
  }

  // GUI thread: gives the kept layer the picture last finished.
  void handOver() {
    Ready taken;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      taken = std::exchange(ready, Ready());
    }
    if (taken.any && owner) owner->takePicture(taken.picture, taken.view, taken.serial);
  }

  struct Ready {
    QImage picture;
    VxLayerScene::View view;
    quint64 serial = 0;
    bool any = false;
  };

  VxKeptLayer* owner = nullptr;  // GUI thread only
  Ready ready;                   // guarded by mutex
  std::mutex mutex;
  VxLayerScene::Edits inbox;  // guarded by mutex, as those below
  std::vector<std::shared_ptr<std::promise<ShapeList>>> copiesWanted;
  VxLayerScene::View target;
  bool targeted = false;
  quint64 serial = 0;
  bool running = false;
  bool dropped = false;
  std::unique_ptr<VxLayerScene> scene;  // the running job's
};

VxKeptLayer::VxKeptLayer(const QList<VxShape*>& shapes, VxShape* const& calibration)
    : shapes_(shapes), calibration_(calibration), scene_(std::make_unique<VxLayerScene>()) {}

VxKeptLayer::~VxKeptLayer() {
  answerCopiesHere();
  if (awake_) resetting();
  if (calibration_) calibration_->setWatcher(nullptr);
  if (worker_) worker_->drop();
}

void VxKeptLayer::watch(VxShape* shape) { shape->setWatcher(this); }

std::unique_ptr<VxShape> VxKeptLayer::copyOf(VxShape* shape) {
  shape->takeChange();
  return std::unique_ptr<VxShape>(shape->paintCopy());
}

void VxKeptLayer::shapeChanged(VxShape* shape) {
  if (shape == calibration_) {
    calibrationChanged_ = true;
  } else {
    changed_.insert(shape);
  }
  if (view_) view_->update();
}

void VxKeptLayer::inserted(int index) {
  if (!awake_) return;
  VxShape* shape = shapes_.at(index);
  watch(shape);
  if (copied_ >= 0) {
    if (index >= copied_) return;  // its batch copies it
    ++copied_;
  }
  edits_.push_back(Edit{Edit::Kind::kInsert, index, shape, copyOf(shape)});
}

void VxKeptLayer::removing(int index) {
  if (!awake_) return;
  VxShape* shape = shapes_.at(index);
  shape->setWatcher(nullptr);
  changed_.remove(shape);
  if (copied_ >= 0) {
    if (index >= copied_) return;  // not copied yet
    --copied_;
  }
  edits_.push_back(Edit{Edit::Kind::kRemove, index, shape, nullptr});
}

void VxKeptLayer::resetting() {
  // Copies asked for while a layer made anew was being copied are of the
  // list as it stood.
  answerCopiesHere();
  if (!awake_) return;
  for (VxShape* shape : shapes_) shape->setWatcher(nullptr);
  changed_.clear();
  copied_ = -1;
  edits_.clear();
  // What was cleared with the pending edits is sent again.
  calibrationChanged_ = true;
}

void VxKeptLayer::reset() {
  if (!awake_) return;
  edits_.push_back(Edit{Edit::Kind::kClear, -1, nullptr, nullptr});
  for (VxShape* shape : shapes_) watch(shape);
  if (weight(kOwnThreadFrom) < kOwnThreadFrom) {
    for (int i = 0; i < shapes_.size(); ++i)
      edits_.push_back(Edit{Edit::Kind::kInsert, i, shapes_.at(i), copyOf(shapes_.at(i))});
    return;
  }
  copied_ = 0;
  if (!batchPending_) {
    batchPending_ = true;
    QTimer::singleShot(0, this, &VxKeptLayer::copyBatch);
  }
}

void VxKeptLayer::copyBatch() {
  batchPending_ = false;
  if (copied_ < 0) return;
  const int end = std::min(int(shapes_.size()), copied_ + kCopyBatch);
  for (; copied_ < end; ++copied_)
    edits_.push_back(
        Edit{Edit::Kind::kInsert, copied_, shapes_.at(copied_), copyOf(shapes_.at(copied_))});
  if (copied_ < shapes_.size()) {
    batchPending_ = true;
    QTimer::singleShot(0, this, &VxKeptLayer::copyBatch);
    return;
  }
  copied_ = -1;
  if (!copiesAsked_.empty()) askCopies();
  if (view_) view_->update();
}

void VxKeptLayer::calibrationChanging() {
  if (awake_ && calibration_) calibration_->setWatcher(nullptr);
}

void VxKeptLayer::calibrationChanged() {
  if (!awake_) return;
  if (calibration_) watch(calibration_);
  calibrationChanged_ = true;
}

void VxKeptLayer::collectChanges() {
  if (calibrationChanged_) {
    calibrationChanged_ = false;
    edits_.push_back(
        Edit{Edit::Kind::kCalibration, -1, nullptr, calibration_ ? copyOf(calibration_) : nullptr});
  }
  for (VxShape* shape : qAsConst(changed_))
    edits_.push_back(Edit{Edit::Kind::kReplace, -1, shape, copyOf(shape)});
  changed_.clear();
}

int VxKeptLayer::weight(int enough) const {
  int sum = 0;
  for (const VxShape* shape : shapes_) {
    sum += 1 + shape->pointCount() / kPointsOfARectangle +
           int(shape->getText().size()) / kCharactersOfARectangle;
    if (sum >= enough) break;
  }
  return sum;
}

void VxKeptLayer::chooseThread() {
  const int size = int(shapes_.size());
  if (!worker_ && weight(kOwnThreadFrom) >= kOwnThreadFrom) {
    worker_ = std::make_shared<Worker>(std::move(scene_));
    worker_->owner = this;
    askedAny_ = false;
    return;
  }
  if (worker_ && weight(kOwnThreadFrom / 2) < kOwnThreadFrom / 2) {
    // Small again: a scene on this thread made from the list as it
    // stands; the large one goes with its thread's last job.
    answerCopiesHere();
    worker_->drop();
    worker_.reset();
    scene_ = std::make_unique<VxLayerScene>();
    edits_.clear();
    changed_.clear();
    copied_ = -1;
    for (int i = 0; i < size; ++i)
      edits_.push_back(Edit{Edit::Kind::kInsert, i, shapes_.at(i), copyOf(shapes_.at(i))});
    calibrationChanged_ = true;
  }
}

void VxKeptLayer::paint(QPainter& painter, const QRect& clip, QWidget* view) {
  view_ = view;
  const QPaintDevice* device = painter.device();
  if (!device) return;
  VxLayerScene::View now;
  now.ratio = device->devicePixelRatioF();
  now.pixels = QSize(int(std::ceil(device->width() * now.ratio)),
                     int(std::ceil(device->height() * now.ratio)));
  now.transform = painter.worldTransform();
  now.clip = clip;
  now.hints = painter.renderHints();
  now.offset = VxShape::m_offset;
  now.values = VxPaintValues::ofWindow();
  if (!awake_) {
    // The first paint: from now on the list's changes are followed.
    awake_ = true;
    reset();
    calibrationChanged();
  }
  // A layer made anew is shown once it is copied whole.
  if (copied_ < 0) {
    chooseThread();
    collectChanges();
    if (!worker_) {
      scene_->apply(std::exchange(edits_, {}));
      scene_->showAt(now);
      picture_ = scene_->picture();
      pictureView_ = scene_->view();
      pictureSerial_ = serial_;
      asked_ = now;
      askedAny_ = true;
    } else if (!edits_.empty() || !askedAny_ || !asked_.sameAs(now)) {
      asked_ = now;
      askedAny_ = true;
      worker_->ask(std::exchange(edits_, {}), &now, ++serial_);
    }
  }
  drawPicture(painter, now);
  paintedCurrent_ =
      copied_ < 0 && edits_.empty() && pictureSerial_ == serial_ && pictureView_.sameAs(now);
}

ShapeCopies VxKeptLayer::copies() {
  auto promise = std::make_shared<std::promise<ShapeList>>();
  const ShapeCopies copies = promise->get_future().share();
  if (!worker_) {
    promise->set_value(clonesOf(shapes_));
    return copies;
  }
  copiesAsked_.push_back(std::move(promise));
  // A layer made anew is asked once it is copied whole.
  if (copied_ < 0) askCopies();
  return copies;
}

void VxKeptLayer::askCopies() {
  collectChanges();
  if (!edits_.empty()) worker_->ask(std::exchange(edits_, {}), nullptr, ++serial_);
  if (!worker_->askCopies(copiesAsked_)) answerCopiesHere();
}

void VxKeptLayer::answerCopiesHere() {
  if (copiesAsked_.empty()) return;
  const ShapeList copies = clonesOf(shapes_);
  for (const auto& promise : copiesAsked_) promise->set_value(copies);
  copiesAsked_.clear();
}

bool VxKeptLayer::showsCurrent() const {
  return paintedCurrent_ && copied_ < 0 && edits_.empty() && changed_.empty() &&
         !calibrationChanged_;
}

void VxKeptLayer::takePicture(const QImage& picture, const VxLayerScene::View& view,
                              quint64 serial) {
  // One thread makes them in order: a picture never follows a newer one.
  if (serial < pictureSerial_) return;
  picture_ = picture;
  pictureView_ = view;
  pictureSerial_ = serial;
  if (view_) view_->update();
}

void VxKeptLayer::drawPicture(QPainter& painter, const VxLayerScene::View& view) const {
  if (picture_.isNull()) return;
  painter.save();
  if (pictureView_.sameAs(view)) {
    painter.resetTransform();
  } else {
    // Another view: the picture scaled and moved to where its shapes now
    // are, until the one of this view is ready.
    bool invertible = false;
    const QTransform back = pictureView_.imageToDevice().inverted(&invertible);
    if (!invertible) {
      painter.restore();
      return;
    }
    painter.setTransform(back * view.imageToDevice());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
  }
  painter.drawImage(QPointF(0, 0), picture_);
  painter.restore();
}
