// The label layout cache: a table of texts per font.
#include "measure/vxlabellayouts.h"

#include <QCoreApplication>
#include <QFontMetrics>

namespace {

// The cache of a thread that holds a ThisThread; null: the GUI thread's.
thread_local VxLabelLayouts* t_threadCache = nullptr;

}  // namespace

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
  if (layouts == nullptr) layouts = new VxLabelLayouts;
  return *layouts;
}

VxLabelLayouts::ThisThread::ThisThread() : own_(new VxLabelLayouts), before_(t_threadCache) {
  t_threadCache = own_;
}

VxLabelLayouts::ThisThread::~ThisThread() {
  t_threadCache = before_;
  delete own_;
}

VxLabelLayouts::FontTexts& VxLabelLayouts::textsOf(const QFont& font) {
  if (last_ != nullptr && font == lastFont_) return *last_;
  auto found = fonts_.find(font);
  if (found == fonts_.end()) {
    found = fonts_.insert(font, FontTexts());
    found->rowHeight = 1.2 * QFontMetrics(font).height();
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

  if (layouts.count_ >= kMostTexts) {
    layouts.fonts_.clear();
    layouts.count_ = 0;
    layouts.last_ = nullptr;
    texts = &layouts.textsOf(font);
  }
  Layout layout;
  layout.text.setTextFormat(Qt::PlainText);
  layout.text.setText(text);
  layout.text.prepare(QTransform(), font);
  layout.advance = QFontMetrics(font).horizontalAdvance(text);
  layout.rowHeight = texts->rowHeight;
  ++layouts.count_;
  return texts->texts.insert(text, layout).value();
}
