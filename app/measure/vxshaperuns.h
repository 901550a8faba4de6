// Painting a large layer on several threads.
//
// A layer of hundreds of thousands of shapes in view is hundreds of
// thousands of outlines and labels to draw, and drawing their glyphs alone
// takes seconds on one thread.  Here the shapes are cut into consecutive
// runs of the list; each run is painted by a thread of Qt's global pool
// onto a transparent image of its own of the device's size, with a painter
// at the same transform, clip and hints, and the images then go over what
// the painter has drawn, the first run's first.  Painting over
// transparency and then over the picture is associative, so every pixel
// comes out as painted over the picture in list order (to a unit of
// rounding).
//
// The calling (GUI) thread waits for the runs.  Each shape is prepared for
// the paint first (preparePaint: its label font and handles for the zoom);
// painting a prepared shape changes nothing, so the threads only read the
// shapes and what their labels read (the window's unit and resolution, the
// language's texts), and no shape changes meanwhile.
#ifndef NELVA_MEASURE_VXSHAPERUNS_H
#define NELVA_MEASURE_VXSHAPERUNS_H

#include <QList>
#include <QRectF>

class QPainter;
class VxShape;

// Below this many shapes one thread paints them faster than runs do.
constexpr int kRunsFrom = 2000;
// Runs at most: each costs an image of the device's size and its
// composition.
constexpr int kMostRuns = 8;

// Paints `shapes` in list order in runs, each thread skipping what lies
// outside `area` (VxShape::setPaintArea).  False, having painted nothing,
// for fewer than kRunsFrom shapes, a single processor, or images that
// cannot be made: the caller paints them itself.
bool paintShapesInRuns(QPainter& painter, const QRectF& area, const QList<VxShape*>& shapes);

#endif  // NELVA_MEASURE_VXSHAPERUNS_H
