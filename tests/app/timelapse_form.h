// The time-lapse dialog filled as a user fills it: `count` PNG images, one
// every `seconds`, numbered from 0001 in `folder`, without prefix or
// sub-folder.
#ifndef NELVA_TESTS_APP_TIMELAPSE_FORM_H
#define NELVA_TESTS_APP_TIMELAPSE_FORM_H

#include <QCheckBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QString>

#include "shell/vxautocapturedlg.h"
#include "shell/vxsavepanel.h"

namespace nelva::test {

inline void fillTimeLapse(VxAutoCaptureDlg& form, const QString& folder, int count,
                          int seconds = 1) {
  SSParam params = form.savePanel()->getParams();
  params.imagePath = folder;
  params.imageSubPath = 0;
  params.imagePrefix.clear();
  params.imageRules = 4;
  params.imageType = 1;
  form.savePanel()->setParams(params);
  form.intervalButton()->setChecked(true);
  form.intervalBox()->setValue(seconds);
  form.countCheck()->setChecked(true);
  form.countBox()->setValue(count);
}

}  // namespace nelva::test

#endif  // NELVA_TESTS_APP_TIMELAPSE_FORM_H
