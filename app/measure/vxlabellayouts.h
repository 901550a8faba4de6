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
// memory.  The GUI thread's cache lives until the application ends; a
// thread painting copies of a layer's shapes (vxlayerscene.h) holds a cache
// of its own while it paints (ThisThread), as Qt's fonts and glyph caches
// are per thread, and no other thread asks.
#ifndef NELVA_MEASURE_VXLABELLAYOUTS_H
#define NELVA_MEASURE_VXLABELLAYOUTS_H

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>

class VxLabelLayouts {
 public:
  struct Layout {
    QStaticText text;      // plain text, laid out with the font
    double advance = 0;    // QFontMetrics::horizontalAdvance
    double rowHeight = 0;  // 1.2 lines of the font
  };

  static constexpr int kMostTexts = 50000;

  // The layout of `text` at `font`; valid until the next call.
  static const Layout& of(const QString& text, const QFont& font);
  // The row height of every text at `font`.
  static double rowHeight(const QFont& font);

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
    double rowHeight = 0;
    QHash<QString, Layout> texts;
  };
  static VxLabelLayouts& cache();
  // The texts of `font`; a paint asks with one font, so the last one is
  // found without hashing it.
  FontTexts& textsOf(const QFont& font);

  QHash<QFont, FontTexts> fonts_;
  int count_ = 0;
  QFont lastFont_;
  FontTexts* last_ = nullptr;
};

#endif  // NELVA_MEASURE_VXLABELLAYOUTS_H
