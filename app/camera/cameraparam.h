// The application's parameter set of one camera.
//
// Every camera keeps two: the device's own values and ranges as read at
// open, and the values in force, which every setter slot of a back-end
// records and which are stored per camera in the settings file at close.
// A slot is a stored integer (value, minimum, maximum) and whether the
// camera offers it.  The slots are indexed by `eCamParam`; the USB back-end
// fills them from the camera library and the model record.
#ifndef NELVA_CAMERA_CAMERAPARAM_H
#define NELVA_CAMERA_CAMERAPARAM_H

#include "shell/vxutils.h"

// One slot: `val`, `min`, `max` (an stParam, so cfgRead takes it as it is)
// and whether the camera offers it.
struct CameraParamSlot : stParam {
  CameraParamSlot() : stParam{0, 0, 0} {}
  CameraParamSlot(long long value, long long minimum, long long maximum, bool offered)
      : stParam{value, minimum, maximum}, supported(offered) {}
  bool supported = false;
};

// The slots, with the settings key each is stored under ("-": none).
enum eCamParam {
  eParamPreviewRes = 0,        // "PreviewResolution": the preview resolution index
  eParamSnapRes = 1,           // "SnapResolution": the still resolution index
  eParamAutoExpo = 2,          // "AutoExposureEnable"
  eParamAutoExpoTarget = 3,    // "AutoExposureTarget"
  eParamExpoComp = 4,          // "ExposureComp"
  eParamExpoTime = 5,          // "ExposureTime": microseconds
  eParamUnnamed6 = 6,          // -: always offered, value 0
  eParamExpoGain = 7,          // "ExposureAGain": percent
  eParamWbTemp = 8,            // "WhiteBalanceTemp": kelvin
  eParamWbTint = 9,            // "WhiteBalanceTint"
  eParamAutoWb = 10,           // "AutoWhiteBalance"
  eParamWbRed = 11,            // "WhiteBalanceR"
  eParamWbGreen = 12,          // "WhiteBalanceG"
  eParamWbBlue = 13,           // "WhiteBalanceB"
  eParamSharpness = 14,        // "Sharpnesss"
  eParamDenoise = 15,          // "Denoise"
  eParamSaturation = 16,       // "Saturation"
  eParamGamma = 17,            // "Gamma"
  eParamContrast = 18,         // "Contrast"
  eParamHue = 19,              // "Hue"
  eParamBrightness = 20,       // "Brightness"
  eParamPowerFrequency = 21,   // "PowerFrequency": 0 AC 60 Hz, 1 AC 50 Hz, 2 DC
  eParamBitDepth = 22,         // "BitDepth": 0 8 bits, 1 the camera's largest depth
  eParamFrameSpeed = 23,       // "FrameSpeed"
  eParamHFlip = 24,            // "HFlip"
  eParamVFlip = 25,            // "VFlip"
  eParamChrome = 26,           // "MonochromeEnable": grey output of a colour camera
  eParamBinSkip = 27,          // "BinSkip": 0 bin, 1 skip
  eParamTecSwitch = 28,        // "TecSwitch": the cooler on or off
  eParamTecTarget = 29,        // "TargetTempture": tenths of a degree Celsius
  eParamFanSpeed = 30,         // "FanSpeedValue"
  eParamTriggerExpoTime = 31,  // "TriggerSwitch": the exposure time in trigger mode
  eParamTriggerSource = 32,    // "TriggerSource"
  eParamTriggerNumber = 33,    // "TriggerNumber": frames of a sequence
  eParamModelFlags = 34,       // -: offered with I/O lines; the current set holds the model's flags
  eParamConversionGain = 35,   // "ConversionGain": 0 LCG, 1 HCG, 2 HDR
  eParamFocusPosition = 36,    // -
  eParamFocusMode = 37,        // -
  eParamLightSource = 38,      // -
  eParamCount = 39,
};

struct CameraParam {
  CameraParamSlot slot[eParamCount];

  CameraParamSlot& operator[](int index) { return slot[index]; }
  const CameraParamSlot& operator[](int index) const { return slot[index]; }
};
using pCameraParam = CameraParam*;

#endif  // NELVA_CAMERA_CAMERAPARAM_H
