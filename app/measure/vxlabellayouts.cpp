// The label layout cache: a table of texts per font.
#include "measure/vxlabellayouts.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QtMath>
#include <cmath>

namespace {

// The cache of a thread that holds a ThisThread; null: the GUI thread's.
thread_local VxLabelLayouts* t_threadCache = nullptr;

}  // namespace

// A thread under a ThisThread gets that guard's cache; the shared static is for threads without
// one and takes no lock.
VxLabelLayouts& VxLabelLayouts::cache() {
  if (t_threadCache != nullptr) return *t_threadCache;
  static VxLabelLayouts* layouts = [] {
    // Fonts and glyphs are let go while the application still runs.
    qAddPostRoutine([] {
      delete layouts;
      layouts = nullptr;
    });
    return new VxLabelLayouts;
  }();
  // A call after the post routine has run finds null here and gets a new cache instead of the
  // deleted one.
  if (layouts == nullptr) layouts = new VxLabelLayouts;
  return *layouts;
}

// The previous pointer is kept so that guards can nest; they must end in reverse order, on the
// thread that made them.
VxLabelLayouts::ThisThread::ThisThread() : own_(new VxLabelLayouts), before_(t_threadCache) {
  t_threadCache = own_;
}

VxLabelLayouts::ThisThread::~ThisThread() {
  t_threadCache = before_;
  delete own_;
}

VxLabelLayouts::FontTexts& VxLabelLayouts::textsOf(const QFont& font) {
  // last_ points into fonts_, so whatever clears fonts_ must null it too.
  if (last_ != nullptr && font == lastFont_) return *last_;
  auto found = fonts_.find(font);
  if (found == fonts_.end()) {
    found = fonts_.insert(font, FontTexts());
    found->own = font;
    // Setting a value makes the font a copy of its own.
    found->own.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() : 12);
    // A font sized in pixels reports a point size of -1: one of 16 pixels is first given 12 points
    // above, then its 16 pixels here.
    if (font.pixelSize() > 0) found->own.setPixelSize(font.pixelSize());
    found->rowHeight = 1.2 * QFontMetrics(found->own).height();
  }
  lastFont_ = font;
  last_ = &found.value();
  return *last_;
}

double VxLabelLayouts::rowHeight(const QFont& font) { return cache().textsOf(font).rowHeight; }

const VxLabelLayouts::Layout& VxLabelLayouts::of(const QString& text, const QFont& font) {
  VxLabelLayouts& layouts = cache();
  FontTexts* texts = &layouts.textsOf(font);
  auto found = texts->texts.find(text);
  if (found != texts->texts.end()) return found.value();

  // The text after the 50000th empties the whole cache, which leaves `texts` and last_ dangling:
  // last_ is nulled before textsOf, or its shortcut would return the freed entry.
  if (layouts.count_ >= kMostTexts) {
    layouts.fonts_.clear();
    layouts.count_ = 0;
    layouts.pictureBytes_ = 0;
    layouts.last_ = nullptr;
    texts = &layouts.textsOf(font);
  }
  Layout layout;
  layout.font = texts->own;
  layout.text.setTextFormat(Qt::PlainText);
  layout.text.setText(text);
  // Preparing with this font also fixes the size that makePicture reads as the text's box.
  layout.text.prepare(QTransform(), texts->own);
  layout.advance = QFontMetrics(texts->own).horizontalAdvance(text);
  layout.rowHeight = texts->rowHeight;
  ++layouts.count_;
  return texts->texts.insert(text, layout).value();
}

void VxLabelLayouts::makePicture(Layout& layout, qreal scaleX, qreal scaleY, const QColor& colour,
                                 const QPainter& painter) {
  // The old picture's bytes leave the total before the picture does, or the total would drift
  // upwards.
  pictureBytes_ -= layout.picture.sizeInBytes();
  layout.picture = QImage();
  layout.scaleX = scaleX;
  layout.scaleY = scaleY;
  layout.colour = colour.rgba();
  // Glyphs may reach past the text's box: a margin of a quarter row.
  const int margin = qCeil(layout.rowHeight * std::max(scaleX, scaleY) / 4) + 2;
  const QSizeF box = layout.text.size();
  // With a row height of 24 at scale 2 the margin is 24 * 2 / 4 + 2 = 14, so a box of 100 by 20
  // takes 228 by 68 pixels.
  const QSize pixels(qCeil(box.width() * scaleX) + 2 * margin,
                     qCeil(box.height() * scaleY) + 2 * margin);
  // The picture stays null on this return, which tells draw to use the glyphs.
  if (pixels.width() > kMostPictureSide || pixels.height() > kMostPictureSide) return;
  if (pictureBytes_ + qint64(pixels.width()) * pixels.height() * 4 > kMostPictureBytes) {
    // Only the pictures go; the layouts stay, and each picture is made again when its text is next
    // drawn.
    for (FontTexts& texts : fonts_)
      for (Layout& other : texts.texts) other.picture = QImage();
    pictureBytes_ = 0;
  }
  QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
  if (picture.isNull()) return;
  picture.fill(Qt::transparent);
  {
    QPainter drawing(&picture);
    drawing.setRenderHints(painter.renderHints());
    drawing.translate(margin, margin);
    drawing.scale(scaleX, scaleY);
    drawing.setFont(layout.font);
    drawing.setPen(colour);
    drawing.drawStaticText(QPointF(0, 0), layout.text);
  }
  // Only the pixels the glyphs touch are blended.
  QRect ink;
  for (int y = 0; y < picture.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < picture.width(); ++x)
      if (qAlpha(row[x]) != 0) ink |= QRect(x, y, 1, 1);
  }
  // A text without visible pixels keeps one transparent pixel: copying an empty rectangle would
  // copy the whole image.
  if (ink.isEmpty()) ink = QRect(0, 0, 1, 1);
  layout.picture = picture.copy(ink);
  // With a margin of 14 and ink starting at 10, the text starts 4 pixels into the cropped picture;
  // ink starting later gives a negative origin.
  layout.origin = QPoint(margin, margin) - ink.topLeft();
  pictureBytes_ += layout.picture.sizeInBytes();
}

void VxLabelLayouts::draw(QPainter& painter, const QString& text, const QFont& font,
                          const QPointF& topLeft, const QColor& colour) {
  // The layout is the cache's; a layout found is changed only here.
  auto& layout = const_cast<Layout&>(of(text, font));
  const QTransform device = painter.deviceTransform();
  // Rotated, sheared or mirrored text is drawn by its glyphs, since a picture is made for positive
  // scales only.
  if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0) {
    painter.setPen(colour);
    painter.drawStaticText(topLeft, layout.text);
    return;
  }
  // A layout holds one picture, so another zoom or colour replaces it. makePicture adds and
  // removes no layouts, so the reference stays valid.
  if (layout.picture.isNull() || layout.scaleX != device.m11() || layout.scaleY != device.m22() ||
      layout.colour != colour.rgba())
    cache().makePicture(layout, device.m11(), device.m22(), colour, painter);
  if (layout.picture.isNull()) {
    painter.setPen(colour);
    painter.drawStaticText(topLeft, layout.text);
    return;
  }
  const QPointF at = device.map(topLeft);
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QPoint pixel(qRound(at.x()) - layout.origin.x(), qRound(at.y()) - layout.origin.y());
  layout.picture.setDevicePixelRatio(ratio);
  // The position is already in device pixels, so the world transform must not apply again. The
  // device's ratio still does, hence the division: pixel 6 at ratio 2 is drawn at 3.
  painter.setWorldMatrixEnabled(false);
  painter.drawImage(QPointF(pixel) / ratio, layout.picture);
  painter.setWorldMatrixEnabled(true);
}
