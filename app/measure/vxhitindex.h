// Where the shapes of a measurement manager's list may be hit.
//
// A press, a hover and a double click ask which shape lies under the
// pointer: the first in list order whose hit test says yes.  Asking every
// shape in turn costs a large layer a tenth of a second a press.  The index
// keeps each shape's reach (VxShape::bodyReach and labelReach) in a grid
// of the image, and asks only the shapes whose reach holds the point, in
// list order: the same answer as asking all.
//
// The index holds until the list changes (listChanged) or anything that
// changes a reach has changed since (VxShape::hitGeneration, the
// view's scale, the unit, the calibration and the language); then it is
// made anew.  A list of up to kBatch shapes is indexed at once when asked;
// a longer one kBatch an event-loop turn, started when its view paints,
// and meanwhile the shapes not yet indexed are asked in turn.
//
// GUI thread.
#ifndef NELVA_MEASURE_VXHITINDEX_H
#define NELVA_MEASURE_VXHITINDEX_H

#include <QList>
#include <QObject>
#include <QPointF>
#include <vector>

class VxShape;

class VxHitIndex : public QObject {
  Q_OBJECT

 public:
  static constexpr int kBatch = 8192;

  // The manager's list, read as it is at each call; the manager outlives
  // the index and tells it of every change of the list.
  explicit VxHitIndex(const QList<VxShape*>& shapes);
  ~VxHitIndex() override;

  void listChanged() { started_ = false; }

  // The first shape of the list that p hits on its body or its label, or
  // null.
  VxShape* shapeAt(const QPointF& p);
  // Starts making the index anew when it no longer holds.
  void prepare();
  // The whole list is indexed as it stands.
  bool isComplete() const;

 private:
  struct Stamp {
    quint64 generation = 0;
    double scale = 0;
    double resolution = 0;
    int unit = -1;
    quint64 texts = 0;
    bool operator==(const Stamp& other) const;
  };
  static Stamp stampOf();
  bool holds() const;
  void restart();
  void indexNext(int count);
  void indexBatch();
  // The first shape hit, by the grid and then the shapes not yet in it.
  VxShape* firstHit(const QPointF& p) const;
  int column(double x) const;
  int bodyRow(double y) const;
  int bandRow(double y) const;

  const QList<VxShape*>& shapes_;
  Stamp stamp_;
  bool started_ = false;
  bool batchPending_ = false;
  // Shapes [0, indexed_) are in the grid.
  int indexed_ = 0;
  // The grid's geometry: the image's extent in cells.
  double cellWidth_ = 1;
  double cellHeight_ = 1;
  double bandHeight_ = 1;
  // List positions, ascending: the shapes whose body reach meets a cell
  // (row by row), whose label band meets a row of the band rows, and those
  // too wide for either, asked wherever the point lies.
  std::vector<std::vector<int>> bodyCells_;
  std::vector<std::vector<int>> bandRows_;
  std::vector<int> everywhere_;
  // The last answer, while the index holds.
  QPointF lastPoint_;
  VxShape* lastAnswer_ = nullptr;
  bool lastKnown_ = false;
};

#endif  // NELVA_MEASURE_VXHITINDEX_H
