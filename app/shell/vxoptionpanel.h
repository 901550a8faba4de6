// The measurement-list page of the preferences dialog: which columns the
// measurement list shows, one checkable row per column title in the list's
// order (visible, lock, type, name, the measured values, the pen).
//
// Every row starts checked.  The first three columns (visible, lock, type)
// always show: their rows are disabled, found by position so that a
// language file wording another title alike locks nothing else.  A click
// on any other row toggles it.  GUI thread.
#ifndef NELVA_SHELL_VXOPTIONPANEL_H
#define NELVA_SHELL_VXOPTIONPANEL_H

#include <QList>
#include <QWidget>

class QListWidget;
class QListWidgetItem;

class VxOptionPanel : public QWidget {
  Q_OBJECT

 public:
  explicit VxOptionPanel(QWidget* parent);

  // One state per row; a list of another length changes nothing.
  void setStates(const QList<bool>& states);
  QList<bool> getStates() const;

  QListWidget* list() const { return list_; }

 private slots:
  void onItemClicked(QListWidgetItem* item);

 private:
  QListWidget* list_;
};

#endif  // NELVA_SHELL_VXOPTIONPANEL_H
