// The histogram panel: the live image's histogram with the black and white
// level markers of the camera's level stretch, a channel choice and the
// defaults and automatic-levels buttons.  It never calls the camera.
//
// `VxHistWidget` keeps four 256-bin tables (0 red, 1 green, 2 blue, 3 grey),
// the three colour tables normalised together so that they keep their
// relative heights and the grey table on its own, and four level pairs
// {low, high} of 0 to 255 indexed alike.  It draws the tables of the
// channel (0 red, 1 green, 2 blue, 3 the three together, 4 grey) over an
// axis from 0 to 255 and the channel's pair as a magenta low and a cyan
// high marker, and reports every marker drag as levelChanged.  Channel 3
// moves the three colour pairs as one; a channel above 4 has neither a
// table nor a pair: the widget draws the axis alone and ignores the mouse.
// Bins that are not finite or below 0 count as empty.
//
// Collapsing or expanding the panel emits histPanelHideStatusChanged(9),
// with which the dock switches the camera's histogram feed off while the
// panel cannot be seen.  GUI thread.
#ifndef NELVA_PANELS_VXHISTWIDGET_H
#define NELVA_PANELS_VXHISTWIDGET_H

#include <QColor>
#include <QWidget>
#include <QtGlobal>

#include "panels/vxpanel.h"

class QComboBox;
class QFontMetrics;
class QPainter;
class QPushButton;

class VxHistWidget : public QWidget {
  Q_OBJECT

 public:
  explicit VxHistWidget(QWidget* parent);

  // Four consecutive 256-bin tables: red, green, blue, grey.
  void setHistogram(const float (*tables)[256]);
  // Channel 3 first gives the three colour pairs the lowest of their lows
  // and the highest of their highs and emits levelChanged.
  void setHistogramChannel(unsigned char channel);
  // Four low and four high levels; emits nothing.
  void setLevel(const unsigned short* low, const unsigned short* high);

  // The normalised tables, the channel and the level pairs.
  const float (*histogram() const)[256] { return tables_; }
  unsigned char channel() const { return channel_; }
  unsigned short lowLevel(int pair) const { return low_[pair]; }
  unsigned short highLevel(int pair) const { return high_[pair]; }

 signals:
  // Four low and four high levels; the arrays live during the emission.
  void levelChanged(ushort* low, ushort* high);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

  void drawHistogram(QPainter& painter, QFontMetrics& metrics, int width, int height);
  void drawHistogramChannel(QPainter& painter, QFontMetrics& metrics, QColor& color,
                            unsigned char table, int width, int height);
  void drawLevel(QPainter& painter, QFontMetrics& metrics, int width, int height);

 private:
  // The level pair of the channel, -1 for a channel without one.
  int levelPair() const;
  // The x of a level at the widget's width.
  double markerX(int level) const;
  void emitLevels();

  bool lowDrag_ = false;
  bool highDrag_ = false;
  unsigned char channel_ = 0;
  unsigned short low_[4] = {0, 0, 0, 0};
  unsigned short high_[4] = {255, 255, 255, 255};
  float tables_[4][256] = {};
};

class VxHistPanel : public VxPanel {
  Q_OBJECT

 public:
  explicit VxHistPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;
  // Emits histPanelHideStatusChanged(9).
  void hideStatusChanged() override;

  // Four 256-bin tables: red, green, blue, grey.
  void setHistogram(const float (*tables)[256]);
  // Four low and four high levels: red, green, blue, grey.
  void setLevel(const unsigned short* low, const unsigned short* high);
  // 0 red, 1 green, 2 blue, 3 the three together, 4 grey.
  void setHistogramChannel(unsigned char channel);
  // 0 colour camera (the four colour channels, the three together chosen),
  // 1 monochrome camera (grey alone); any other mode leaves the choice
  // empty.  The choice's index changes are reported like the user's.
  void setHistMode(int mode);

  VxHistWidget* histWidget() const { return widget_; }

 signals:
  // The arrays hold four values each and live during the emission.
  void levelChanged(ushort* low, ushort* high);
  void currentIndexChanged(int index);
  void clickedHisDft(bool checked);
  void clickedHisAuto(bool checked);
  // Always 9, the histogram panel's code.
  void histPanelHideStatusChanged(int type);

 private:
  VxHistWidget* widget_ = nullptr;
  QComboBox* channelBox_ = nullptr;
  QPushButton* defaultsButton_ = nullptr;
  QPushButton* autoButton_ = nullptr;
};

#endif  // NELVA_PANELS_VXHISTWIDGET_H
