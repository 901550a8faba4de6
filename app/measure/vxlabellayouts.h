// The laid-out texts of the shapes' labels.
//
// Qt lays a text out anew (itemizes and shapes it) on every drawText and
// every QFontMetrics::horizontalAdvance, and a view paints every label of
// every shape on every repaint: with hundreds of thousands of shapes that
// layout was most of a paint.  The texts repeat (all rectangles of one size
// read the same width and length), so each distinct text is laid out once
// per font here: its advance and row height place the label, and its
// QStaticText draws it, kept laid out for the painter's zoom.
//
// At most kMostTexts texts are kept; one more drops them all, so that a
// layer of distinct texts costs what laying each out costs and no more
// memory.
//
// A text is drawn (draw) as a picture of it made once for the painter's
// zoom and colour, put at the whole device pixel nearest to where the text
// starts: blending one picture takes a quarter of the time of drawing its
// glyphs one by one, and no lock that several threads drawing glyphs wait
// on.  Pictures take at most kMostPictureBytes; one more drops them all.
// Every label is drawn so, whichever painter and thread draws it, so that
// the same label gives the same pixels everywhere.  The GUI thread's cache lives until the
// application ends; a thread painting copies of a layer's shapes (vxlayerscene.h) holds a cache of
// its own while it paints (ThisThread), as Qt's fonts and glyph caches are per thread, and no other
// thread asks.
#ifndef NELVA_MEASURE_VXLABELLAYOUTS_H
#define NELVA_MEASURE_VXLABELLAYOUTS_H

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QStaticText>
#include <QString>

class QPainter;

class VxLabelLayouts {
 public:
  struct Layout {
    QStaticText text;      // plain text, laid out with the font
    QFont font;            // the font, the cache's thread's own
    double advance = 0;    // QFontMetrics::horizontalAdvance
    double rowHeight = 0;  // 1.2 lines of the font
    // The picture draw put down last, made for this zoom and colour, and
    // where the text starts in it.
    QImage picture;
    qreal scaleX = 0;
    qreal scaleY = 0;
    QRgb colour = 0;
    QPoint origin;
  };

  static constexpr int kMostTexts = 50000;
  static constexpr qint64 kMostPictureBytes = 64 << 20;
  // A picture larger than this on a side is not made: the text is drawn
  // glyph by glyph.
  static constexpr int kMostPictureSide = 4096;

  // The layout of `text` at `font`; valid until the next call.
  static const Layout& of(const QString& text, const QFont& font);
  // The row height of every text at `font`.
  static double rowHeight(const QFont& font);
  // Draws `text` at `font` in `colour` with its layout's top left corner at
  // `topLeft` (painter coordinates).
  static void draw(QPainter& painter, const QString& text, const QFont& font,
                   const QPointF& topLeft, const QColor& colour);

  // While one lives, its thread asks a cache of its own.
  class ThisThread {
   public:
    ThisThread();
    ~ThisThread();
    ThisThread(const ThisThread&) = delete;
    ThisThread& operator=(const ThisThread&) = delete;

   private:
    VxLabelLayouts* own_;
    VxLabelLayouts* before_;
  };

 private:
  struct FontTexts {
    // The font as this cache's thread's own: a font shared with other
    // threads would have Qt look its glyphs up anew at every text drawn.
    QFont own;
    double rowHeight = 0;
    QHash<QString, Layout> texts;
  };
  static VxLabelLayouts& cache();
  // The texts of `font`; a paint asks with one font, so the last one is
  // found without hashing it.
  FontTexts& textsOf(const QFont& font);

  // Makes the layout's picture for the zoom and colour.
  void makePicture(Layout& layout, qreal scaleX, qreal scaleY, const QColor& colour,
                   const QPainter& painter);

  QHash<QFont, FontTexts> fonts_;
  int count_ = 0;
  qint64 pictureBytes_ = 0;
  QFont lastFont_;
  FontTexts* last_ = nullptr;
};

#endif  // NELVA_MEASURE_VXLABELLAYOUTS_H
