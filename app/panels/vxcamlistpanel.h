// The first panel of the camera dock: the cameras that can be opened, one
// clickable entry each (camera-library devices, video devices and the first
// network device), or one placeholder entry when there is none.
//
// For now the panel has its title bar, an empty group box and the list
// interface with empty bodies; the entries, their labels and the
// enumeration come with the camera list.  GUI thread.
#ifndef NELVA_PANELS_VXCAMLISTPANEL_H
#define NELVA_PANELS_VXCAMLISTPANEL_H

#include <QList>
#include <QMetaType>
#include <QString>

#include "panels/vxpanel.h"

class QLayout;

// One entry of the camera list.
struct VXCamList {
  // 0 placeholder (not clickable), 1 camera-library device, 2 network
  // device, 3 video device.
  int kind = 0;
  QString name;  // the text shown
  // Position in the dock's table of that kind; 0 for the placeholder and
  // the network entry.
  int index = 0;
};
Q_DECLARE_METATYPE(VXCamList)

class VxCamListPanel : public VxPanel {
  Q_OBJECT

 public:
  explicit VxCamListPanel(QWidget* titleBarParent);

  void initNavBar() override;
  void initGroupBox() override;

  void addCam(const QString& name, int kind, int index);
  void clearCamList();
  QList<VXCamList> getCamList() const;
  // Empties a layout and the layouts inside it, deleting their widgets.
  void remove(QLayout* layout);

 signals:
  void camClicked(VXCamList entry);

 private slots:
  void onCamClicked(int position);

 private:
  QList<VXCamList> entries_;
};

#endif  // NELVA_PANELS_VXCAMLISTPANEL_H
