// The dock's colour side: the camera's white-balance, colour and histogram
// events turned into updates of the current white-balance panel, the
// colour panel and the histogram panel, and the camera's levels shown on
// the histogram.
#include <QtGlobal>

#include "panels/vxcolorpanel.h"
#include "panels/vxctrlpanel.h"
#include "panels/vxhistwidget.h"
#include "panels/vxwbpanel.h"

bool VxCtrlPanel::handleColourEvent(eEvent event, int value) {
  // The setters take the value with a range of 0 and 0: the range stays.
  const auto v = static_cast<unsigned int>(value);
  switch (event) {
    case eEvtAutoWhiteBalance:
      wbPanel->setAutoWB(value);
      break;
    case eEvtWhiteBalanceMode:
      // Gains by hand in mode 0; the one-time white balance over the region
      // in mode 2; neither in mode 1.
      if (value < 0 || value > 2) break;
      wbPanel->enableWBB(value == 0);
      wbPanel->enableWBR(value == 0);
      if (value == 1) {
        wbPanel->enableBtns(false);
      } else {
        wbPanel->enableBtnDft(value == 0);
        wbPanel->enableBtnPush(value == 2);
      }
      break;
    case eEvtTint:
      wbPanel->setTintValue(v, 0, 0);
      break;
    case eEvtTemperature:
      wbPanel->setTempValue(v, 0, 0);
      break;
    case eEvtRedGain:
      wbPanel->setWBRValue(v, 0, 0);
      break;
    case eEvtGreenGain:
      wbPanel->setWBGValue(v, 0, 0);
      break;
    case eEvtBlueGain:
      wbPanel->setWBBValue(v, 0, 0);
      break;
    case eEvtHue:
      colorPanel->setHueValue(v, 0, 0);
      break;
    case eEvtSaturation:
      colorPanel->setSatValue(v, 0, 0);
      break;
    case eEvtGamma:
      colorPanel->setGammaValue(v, 0, 0);
      break;
    case eEvtContrast:
      colorPanel->setContValue(v, 0, 0);
      break;
    case eEvtBrightness:
      colorPanel->setBriValue(v, 0, 0);
      break;
    case eEvtHistogramMode:
      histPanel->setHistMode(value);
      break;
    case eEvtHistogramChannel:
      histPanel->setHistogramChannel(static_cast<unsigned char>(value));
      break;
    default:
      return false;
  }
  return true;
}

void VxCtrlPanel::onLevelChanged(ushort* low, ushort* high) { histPanel->setLevel(low, high); }
