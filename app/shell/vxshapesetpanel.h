// The shape-defaults page of the preferences dialog: the pen (width,
// colour, style) with which each of the 25 shape types is drawn when it is
// created.
//
// A tree holds one row per type, titled with the type's full name, whose
// child row carries a `PropTreeItem` with the three pen editors.  The page
// keeps a list of `tagShapeProperty` records, entry i for type i, which the
// main window loads (`setProps`) and reads back after OK (`props`); an edit
// writes the row's pen into its entry and leaves the entry's other fields
// alone; loading and the default button set the editors without writing
// back.  Before the first load or default reset the list is empty and
// edits go nowhere.  GUI thread.
#ifndef NELVA_SHELL_VXSHAPESETPANEL_H
#define NELVA_SHELL_VXSHAPESETPANEL_H

#include <QColor>
#include <QList>
#include <QWidget>

#include "measure/vxshapetypes.h"

class QPushButton;
class QTreeWidget;
class VxMeasureItem;

// The three pen editors of one shape type, in a grid under their labels.
class PropTreeItem : public QWidget {
  Q_OBJECT

 public:
  PropTreeItem(int width, QColor color, ePenStyle style, QWidget* parent);

  int getWidth() const;
  QColor getColor() const;
  ePenStyle getStyle() const;
  // Sets all three editors; emits `treeItemChanged` for each one that
  // changes unless the caller blocks the item's signals.
  void setPen(int width, const QColor& color, ePenStyle style);

  VxMeasureItem* widthEditor() const { return width_; }
  VxMeasureItem* colorEditor() const { return color_; }
  VxMeasureItem* styleEditor() const { return style_; }

 signals:
  void treeItemChanged();

 private:
  VxMeasureItem* width_;
  VxMeasureItem* color_;
  VxMeasureItem* style_;
};

class VxShapeSetPanel : public QWidget {
  Q_OBJECT

 public:
  explicit VxShapeSetPanel(QWidget* parent);

  // Keeps a copy and shows entry i in row i, for the entries there are
  // (at most 25); nothing is written back.
  void setProps(const QList<tagShapeProperty>& props);
  const QList<tagShapeProperty>& props() const { return props_; }

  QTreeWidget* tree() const { return tree_; }
  QPushButton* defaultButton() const { return defaultButton_; }
  // The editors of type `type`'s row.
  PropTreeItem* row(int type) const { return rows_.value(type); }

 private slots:
  void onDefBtnClicked();
  void onTreeItemChanged();

 private:
  void showEntry(int type);

  QTreeWidget* tree_;
  QPushButton* defaultButton_;
  QList<PropTreeItem*> rows_;  // by shape type
  QList<tagShapeProperty> props_;
};

#endif  // NELVA_SHELL_VXSHAPESETPANEL_H
