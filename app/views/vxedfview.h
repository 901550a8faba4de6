// The depth-of-field result view: the tab in which a running fusion shows
// its result.
//
// For now it keeps a copy of the latest fusion result and shows nothing:
// the large image, the live inset in corner `pos` and measuring on the
// result come with the view's own paint widget.
#ifndef NELVA_VIEWS_VXEDFVIEW_H
#define NELVA_VIEWS_VXEDFVIEW_H

#include <QImage>

#include "camera/vxcameratypes.h"
#include "views/vxproview.h"

class VxEdfView : public VxProView {
  Q_OBJECT

 public:
  explicit VxEdfView(QWidget* parent = nullptr, ePOS pos = ePosBottomLeft);

  // A fusion result: 24-bit pixels in rows padded to 4 bytes, copied.
  void presentResult(void* data, int width, int height);

  ePOS insetCorner() const { return pos_; }
  int resultCount() const { return results_; }
  QImage lastResult() const { return result_; }

 private:
  ePOS pos_;
  int results_ = 0;
  QImage result_;
};

#endif  // NELVA_VIEWS_VXEDFVIEW_H
