// The scene's copies, where they reach, and painting them in bands and
// rectangles.
#include "measure/vxlayerscene.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>

#include "measure/vxlabellayouts.h"
#include "measure/vxlayerthreads.h"
#include "measure/vxshape.h"

namespace {

// Below this many shapes one thread paints them as fast as bands do.
constexpr int kBandsFrom = 2000;
// The fewest rows a band has and the most bands: each band's thread paints
// every shape that reaches into it whole, and the threads draw their
// labels' glyphs one after another (Qt's font database lock).
constexpr int kLeastBandRows = 128;
constexpr int kMostBands = 8;
// Rectangles a repaint keeps apart; more are painted as their bounds.
constexpr int kMostRectangles = 16;
// A repaint of more than this share of the picture paints it whole.
constexpr double kMostRepaintShare = 0.5;
// Shapes a thread finds the reach of at a time.
constexpr int kReachChunk = 4096;
// The antialiasing of an edge reaches past its geometry.
constexpr int kInkMargin = 2;

// A thread painting the scene's copies at a view: the window's values as
// the view took them, the shapes' offset and paint area, and on a thread
// other than the GUI's a label cache of its own.
class Session {
 public:
  explicit Session(const VxLayerScene::View& view)
      : values_(view.values), offset_(VxShape::m_offset) {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) layouts_.emplace();
    VxShape::m_offset = view.offset;
    VxShape::setPaintArea(view.area());
  }
  ~Session() {
    VxShape::setPaintArea(QRectF());
    VxShape::m_offset = offset_;
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  VxPaintValues::Use values_;
  QPointF offset_;
  std::optional<VxLabelLayouts::ThisThread> layouts_;
};

// A transparent device of the view's size, and a painter on it as the view
// paints.
QImage clearDevice(const VxLayerScene::View& view) {
  QImage device(view.pixels, QImage::Format_ARGB32_Premultiplied);
  if (device.isNull()) return device;
  device.setDevicePixelRatio(view.ratio);
  device.fill(Qt::transparent);
  return device;
}

void beginAsView(QPainter& painter, const VxLayerScene::View& view) {
  painter.setRenderHints(view.hints);
  painter.setTransform(view.transform);
  painter.setClipRect(view.clip);
}

// Copies a rectangle of one device into the pixels `to` of another of the
// same size, rows `stride` bytes apart.
void copyPixels(const QImage& from, uchar* to, qsizetype stride, const QRect& rect) {
  const QRect r = rect & from.rect();
  if (r.isEmpty()) return;
  const size_t bytes = size_t(r.width()) * 4;
  for (int y = r.top(); y <= r.bottom(); ++y)
    std::memcpy(to + y * stride + r.left() * 4, from.constScanLine(y) + r.left() * 4, bytes);
}

}  // namespace

struct VxLayerScene::Entry {
  std::unique_ptr<VxShape> copy;
  const void* token = nullptr;
  // Device pixels the copy may leave ink in at the scene's view; empty:
  // none.  Valid while `known`.
  QRect reach;
  bool known = false;
};

bool VxLayerScene::View::sameAs(const View& other) const {
  return pixels == other.pixels && ratio == other.ratio && transform == other.transform &&
         clip == other.clip && hints == other.hints && offset == other.offset &&
         values.sameAs(other.values);
}

QTransform VxLayerScene::View::imageToDevice() const {
  return QTransform::fromTranslate(offset.x(), offset.y()) * transform;
}

QRectF VxLayerScene::View::area() const {
  bool invertible = false;
  const QTransform toPainter = transform.inverted(&invertible);
  if (!invertible) return QRectF();
  const QSizeF logical(pixels.width() / ratio, pixels.height() / ratio);
  return toPainter.mapRect(QRectF(QPointF(0, 0), logical)) & QRectF(clip);
}

VxLayerScene::VxLayerScene() = default;
VxLayerScene::~VxLayerScene() = default;

void VxLayerScene::forget(Entry* entry) {
  if (entry->known) dirty_ += entry->reach;
  fresh_.erase(std::remove(fresh_.begin(), fresh_.end(), entry), fresh_.end());
}

void VxLayerScene::apply(Edits edits) {
  for (Edit& edit : edits) {
    switch (edit.kind) {
      case Edit::Kind::kInsert: {
        if (!edit.copy) break;
        auto entry = std::make_unique<Entry>();
        entry->copy = std::move(edit.copy);
        entry->token = edit.token;
        fresh_.push_back(entry.get());
        byToken_.insert(edit.token, entry.get());
        const int at =
            edit.index < 0 || edit.index > int(entries_.size()) ? int(entries_.size()) : edit.index;
        entries_.insert(entries_.begin() + at, std::move(entry));
        break;
      }
      case Edit::Kind::kRemove: {
        if (edit.index < 0 || edit.index >= int(entries_.size())) break;
        Entry* entry = entries_[size_t(edit.index)].get();
        forget(entry);
        byToken_.remove(entry->token);
        entries_.erase(entries_.begin() + edit.index);
        break;
      }
      case Edit::Kind::kReplace: {
        Entry* entry = byToken_.value(edit.token);
        if (!entry || !edit.copy) break;
        forget(entry);
        entry->copy = std::move(edit.copy);
        entry->known = false;
        fresh_.push_back(entry);
        break;
      }
      case Edit::Kind::kClear:
        for (const auto& entry : entries_)
          if (entry->known) dirty_ += entry->reach;
        fresh_.erase(std::remove_if(fresh_.begin(), fresh_.end(),
                                    [this](Entry* e) { return e != calibration_.get(); }),
                     fresh_.end());
        byToken_.clear();
        entries_.clear();
        break;
      case Edit::Kind::kCalibration:
        if (calibration_) forget(calibration_.get());
        calibration_.reset();
        if (edit.copy) {
          calibration_ = std::make_unique<Entry>();
          calibration_->copy = std::move(edit.copy);
          fresh_.push_back(calibration_.get());
        }
        break;
    }
  }
}

VxLayerScene::Entries VxLayerScene::inOrder() const {
  Entries all;
  all.reserve(entries_.size() + 1);
  if (calibration_) all.push_back(calibration_.get());
  for (const auto& entry : entries_) all.push_back(entry.get());
  return all;
}

void VxLayerScene::reachAll(const Entries& entries) {
  const View& view = view_;
  const QTransform toDevice = view.transform;
  const QRect device(QPoint(0, 0), view.pixels);
  const qreal ratio = view.ratio;
  const auto reach = [&](Entry* entry) {
    entry->copy->preparePaint();
    const QRectF bounds = entry->copy->paintBounds();
    QRect pixels;
    if (!bounds.isNull()) {
      const QRectF mapped = toDevice.mapRect(bounds);
      const QRectF scaled(mapped.topLeft() * ratio, mapped.size() * ratio);
      pixels = QRect(QPoint(int(std::floor(scaled.left())) - kInkMargin,
                            int(std::floor(scaled.top())) - kInkMargin),
                     QPoint(int(std::ceil(scaled.right())) + kInkMargin,
                            int(std::ceil(scaled.bottom())) + kInkMargin)) &
               device;
    }
    entry->reach = pixels;
    entry->known = true;
  };
  const int threads = poolThreads();
  if (int(entries.size()) < kBandsFrom || threads < 2) {
    const Session session(view);
    for (Entry* entry : entries) reach(entry);
    return;
  }
  std::vector<std::function<void()>> chunks;
  for (size_t from = 0; from < entries.size(); from += kReachChunk) {
    const size_t to = std::min(entries.size(), from + kReachChunk);
    chunks.emplace_back([&, from, to] {
      const Session session(view);
      for (size_t i = from; i < to; ++i) reach(entries[i]);
    });
  }
  runTogether(chunks);
}

bool VxLayerScene::showAt(const View& view, const std::function<bool()>& stop) {
  if (!shown_ || !view_.sameAs(view)) {
    const View before = view_;
    const bool wasShown = shown_;
    view_ = view;
    bool stopped = false;
    paintAll(stop, &stopped);
    if (stopped) {
      view_ = before;
      shown_ = wasShown;
      for (const auto& entry : entries_) entry->known = false;
      if (calibration_) calibration_->known = false;
      return false;
    }
    shown_ = true;
    return true;
  }
  if (!fresh_.empty()) {
    const Entries fresh = std::move(fresh_);
    fresh_.clear();
    reachAll(fresh);
    for (Entry* entry : fresh) dirty_ += entry->reach;
  }
  if (dirty_.isEmpty()) return true;
  const QRect bounds = dirty_.boundingRect();
  const double share = double(bounds.width()) * bounds.height() /
                       std::max(1.0, double(view_.pixels.width()) * view_.pixels.height());
  if (share > kMostRepaintShare) {
    bool stopped = false;
    paintAll({}, &stopped);
    return true;
  }
  repaint(dirty_.rectCount() > kMostRectangles ? QRegion(bounds) : dirty_);
  dirty_ = QRegion();
  return true;
}

void VxLayerScene::paintAll(const std::function<bool()>& stop, bool* stopped) {
  const Entries all = inOrder();
  for (Entry* entry : all) entry->known = false;
  fresh_.clear();
  dirty_ = QRegion();
  reachAll(all);
  QImage picture = clearDevice(view_);
  if (picture.isNull()) {
    picture_ = QImage();
    return;
  }
  const int threads = poolThreads();
  const int rows = view_.pixels.height();
  int bands = int(all.size()) < kBandsFrom || threads < 2 ? 1 : std::min(threads, kMostBands);
  bands = std::max(1, std::min(bands, rows / kLeastBandRows));
  std::atomic<bool> halted{false};
  // Paints the entries reaching into `strip` onto `device`.
  const auto paintReaching = [&](QImage& device, const QRect& strip) {
    const Session session(view_);
    QPainter painter(&device);
    beginAsView(painter, view_);
    int since = 0;
    for (Entry* entry : all) {
      if (!entry->reach.intersects(strip)) continue;
      entry->copy->paintPrepared(painter);
      if (stop && ++since >= 256) {
        since = 0;
        if (halted.load(std::memory_order_relaxed) || stop()) {
          halted = true;
          return;
        }
      }
    }
  };
  if (bands == 1) {
    paintReaching(picture, picture.rect());
  } else {
    // Bands of as many shapes each, by the rows the shapes begin on.
    std::vector<qint64> starts(size_t(rows) + 1, 0);
    qint64 shapes = 0;
    for (const Entry* entry : all) {
      if (entry->reach.isEmpty()) continue;
      ++starts[size_t(std::clamp(entry->reach.top(), 0, rows - 1))];
      ++shapes;
    }
    std::vector<QRect> strips;
    int top = 0;
    qint64 seen = 0;
    for (int row = 0; row < rows && int(strips.size()) < bands - 1; ++row) {
      seen += starts[size_t(row)];
      if (seen * bands >= shapes * qint64(strips.size() + 1) && row + 1 - top >= kLeastBandRows) {
        strips.emplace_back(0, top, view_.pixels.width(), row + 1 - top);
        top = row + 1;
      }
    }
    strips.emplace_back(0, top, view_.pixels.width(), rows - top);
    uchar* const pixels = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    std::vector<std::function<void()>> bandTasks;
    for (const QRect& strip : strips) {
      bandTasks.emplace_back([&, strip] {
        QImage device = clearDevice(view_);
        if (device.isNull()) return;
        paintReaching(device, strip);
        copyPixels(device, pixels, stride, strip);
      });
    }
    runTogether(bandTasks);
  }
  if (halted) {
    *stopped = true;
    return;
  }
  picture_ = picture;
}

void VxLayerScene::repaint(const QRegion& region) {
  QImage device = clearDevice(view_);
  if (device.isNull() || picture_.isNull()) return;
  const QRect bounds = region.boundingRect();
  {
    const Session session(view_);
    QPainter painter(&device);
    beginAsView(painter, view_);
    for (Entry* entry : inOrder()) {
      if (!entry->reach.intersects(bounds) || !region.intersects(entry->reach)) continue;
      entry->copy->paintPrepared(painter);
    }
  }
  uchar* const pixels = picture_.bits();
  for (const QRect& rect : region) copyPixels(device, pixels, picture_.bytesPerLine(), rect);
}

QList<VxShape*> VxLayerScene::copies() const {
  QList<VxShape*> out;
  out.reserve(int(entries_.size()));
  for (const auto& entry : entries_) out << entry->copy->clone();
  return out;
}

void VxLayerScene::paintWhole(QPainter& painter, VxShape* calibration,
                              const QList<VxShape*>& shapes) {
  painter.save();
  // Shapes are prepared for this thread's zoom as they are painted.
  if (calibration) calibration->paintShape(painter);
  for (VxShape* shape : shapes) shape->paintShape(painter);
  painter.restore();
}
