// Where the shapes of a measurement manager's list may be hit.
#include "measure/vxhitindex.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

#include "measure/vxshape.h"
#include "shell/maploader.h"
#include "shell/vxappcontext.h"

namespace {

// Bodies are filed in a grid of 128 by 128 cells, label bands by row alone, which leaves room for
// finer rows.
constexpr int kColumns = 128;
constexpr int kBodyRows = 128;
constexpr int kBandRows = 1024;
// A reach over more cells than this is asked everywhere: it would fill the
// grid with one shape.
constexpr int kMostCells = 256;
// One sixteenth of the image's height.
constexpr int kMostBandRows = 64;

bool finite(const QRectF& r) {
  return std::isfinite(r.left()) && std::isfinite(r.right()) && std::isfinite(r.top()) &&
         std::isfinite(r.bottom());
}

// The cell of v, those before the first and past the last taken into them:
// a value within [a, b] falls in a cell within [cell(a), cell(b)].
int cellOf(double v, double size, int count) {
  const double c = std::floor(v / size);
  // Written as a negation so that NaN also lands in cell 0. With size 10 and count 128, -5 gives
  // 0, 25 gives 2 and 5000 gives 127.
  if (!(c > 0)) return 0;
  if (c >= count - 1) return count - 1;
  return int(c);
}

// The deciding test; the index only narrows down which shapes are asked.
bool hit(VxShape* shape, const QPointF& p) { return shape->isMoved(p) || shape->isLabelMoved(p); }

}  // namespace

bool VxHitIndex::Stamp::operator==(const Stamp& other) const {
  return generation == other.generation && scale == other.scale &&
         resolution == other.resolution && unit == other.unit && texts == other.texts;
}

VxHitIndex::VxHitIndex(const QList<VxShape*>& shapes) : shapes_(shapes) {}

VxHitIndex::~VxHitIndex() = default;

// The values the filed reaches are taken to depend on. When one of them changes, holds() turns
// false and the next use starts over.
VxHitIndex::Stamp VxHitIndex::stampOf() {
  const VxAppContext& context = VxAppContext::current();
  Stamp stamp;
  stamp.generation = VxShape::hitGeneration();
  stamp.scale = context.viewScale();
  stamp.resolution = context.getResolution();
  stamp.unit = int(context.getUnit());
  stamp.texts = MapLoader::generation();
  return stamp;
}

bool VxHitIndex::holds() const { return started_ && stamp_ == stampOf(); }

bool VxHitIndex::isComplete() const { return holds() && indexed_ == shapes_.size(); }

int VxHitIndex::column(double x) const { return cellOf(x, cellWidth_, kColumns); }
int VxHitIndex::bodyRow(double y) const { return cellOf(y, cellHeight_, kBodyRows); }
int VxHitIndex::bandRow(double y) const { return cellOf(y, bandHeight_, kBandRows); }

void VxHitIndex::restart() {
  started_ = true;
  indexed_ = 0;
  // At least 1, so that the cell sizes stay above zero when there is no image size.
  const double width = VxShape::m_fW > 1 ? VxShape::m_fW : 1;
  const double height = VxShape::m_fH > 1 ? VxShape::m_fH : 1;
  cellWidth_ = width / kColumns;
  cellHeight_ = height / kBodyRows;
  bandHeight_ = height / kBandRows;
  bodyCells_.assign(kColumns * kBodyRows, {});
  bandRows_.assign(kBandRows, {});
  everywhere_.clear();
  // The remembered answer belongs to the old stamp.
  lastKnown_ = false;
  stamp_ = stampOf();
}

// Shapes are filed in list order and indexed_ only grows until a restart, so each cell's indexes
// ascend; the merge in firstHit relies on that.
void VxHitIndex::indexNext(int count) {
  const int end = std::min<int>(shapes_.size(), indexed_ + count);
  for (int i = indexed_; i < end; ++i) {
    VxShape* shape = shapes_.at(i);
    // QRectF::contains takes a rectangle of either sign, and none of no
    // width or height.
    const QRectF body = shape->bodyReach().normalized();
    const QRectF band = shape->labelReach().normalized();
    bool everywhere = false;
    if (body.width() != 0 && body.height() != 0) {
      const int x0 = column(body.left()), x1 = column(body.right());
      const int y0 = bodyRow(body.top()), y1 = bodyRow(body.bottom());
      // Columns 10 to 25 by rows 4 to 19 make 256 cells and still go into the grid; one column
      // more makes 272 and the shape is asked everywhere.
      if (!finite(body) || (x1 - x0 + 1) * (y1 - y0 + 1) > kMostCells) {
        everywhere = true;
      } else {
        for (int y = y0; y <= y1; ++y)
          for (int x = x0; x <= x1; ++x) bodyCells_[y * kColumns + x].push_back(i);
      }
    }
    // A label band spans the plane across: only its rows tell.
    if (!everywhere && band.width() != 0 && band.height() != 0) {
      if (!std::isfinite(band.top()) || !std::isfinite(band.bottom())) {
        everywhere = true;
      } else {
        const int r0 = bandRow(band.top()), r1 = bandRow(band.bottom());
        if (r1 - r0 + 1 > kMostBandRows) {
          everywhere = true;
        } else {
          for (int r = r0; r <= r1; ++r) bandRows_[r].push_back(i);
        }
      }
    }
    // A shape sent here by its label band may already be in body cells; firstHit steps over such
    // repeats.
    if (everywhere) everywhere_.push_back(i);
  }
  indexed_ = end;
}

// Files nothing itself: a zero timer lets the event loop handle input between batches, and
// batchPending_ keeps it to one timer at a time.
void VxHitIndex::prepare() {
  if (!holds()) restart();
  if (indexed_ < shapes_.size() && !batchPending_) {
    batchPending_ = true;
    QTimer::singleShot(0, this, &VxHitIndex::indexBatch);
  }
}

void VxHitIndex::indexBatch() {
  // Cleared first, or prepare could not queue the next batch. That prepare also restarts an
  // outdated index, so that indexNext does not mix old and new reaches.
  batchPending_ = false;
  prepare();
  indexNext(kBatch);
  prepare();
}

VxShape* VxHitIndex::shapeAt(const QPointF& p) {
  if (!std::isfinite(p.x()) || !std::isfinite(p.y())) {
    for (VxShape* shape : shapes_)
      if (hit(shape, p)) return shape;
    return nullptr;
  }
  if (!holds()) restart();
  // A release asks again where its press asked.
  if (lastKnown_ && p.x() == lastPoint_.x() && p.y() == lastPoint_.y()) return lastAnswer_;
  // A short list is filed at once. For a longer one the timer does the work, and until it is done
  // firstHit asks the remaining shapes directly, so the answer does not depend on progress.
  if (shapes_.size() <= kBatch) indexNext(kBatch);
  prepare();
  lastAnswer_ = firstHit(p);
  lastPoint_ = p;
  lastKnown_ = true;
  return lastAnswer_;
}

VxShape* VxHitIndex::firstHit(const QPointF& p) const {
  // The three lists of candidates merged in list order.
  const std::vector<int>* lists[] = {&bodyCells_[bodyRow(p.y()) * kColumns + column(p.x())],
                                     &bandRows_[bandRow(p.y())], &everywhere_};
  size_t at[] = {0, 0, 0};
  for (;;) {
    // The lowest index not yet asked, or the maximum when all three lists are used up. Lists {2,
    // 7}, {2, 5} and {4} are asked as 2, 4, 5, 7.
    int next = std::numeric_limits<int>::max();
    for (int l = 0; l < 3; ++l)
      if (at[l] < lists[l]->size()) next = std::min(next, (*lists[l])[at[l]]);
    if (next == std::numeric_limits<int>::max()) break;
    // Every list showing this index moves on, so a shape found in two of them is asked once.
    for (int l = 0; l < 3; ++l)
      if (at[l] < lists[l]->size() && (*lists[l])[at[l]] == next) ++at[l];
    if (hit(shapes_.at(next), p)) return shapes_.at(next);
  }
  // Shapes not filed yet come after all filed ones in the list, so asking them last keeps the
  // first hit in list order.
  for (int i = indexed_; i < shapes_.size(); ++i)
    if (hit(shapes_.at(i), p)) return shapes_.at(i);
  return nullptr;
}
