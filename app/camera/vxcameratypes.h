// The small records and codes that pass between the camera objects, the
// control dock, the views and the main window: the camera event codes, the
// kinds of region rectangle, trigger request and live processing, and the
// I/O-line settings of a camera with I/O lines.
#ifndef NELVA_CAMERA_VXCAMERATYPES_H
#define NELVA_CAMERA_VXCAMERATYPES_H

#include <QMetaType>

// What a camera reports to the control dock with `sendEvent(eEvent, int)`;
// the int is the value named here.
enum eEvent {
  eEvtError = 0,              // camera error: an error code of the main window
  eEvtWarning = 1,            // warning: a warning code of the main window
  eEvtDfcInvalid = 2,         // the dark field no longer fits
  eEvtAutoExposure = 3,       // automatic exposure switched: 0 off, else on
  eEvtExpoTarget = 4,         // automatic-exposure target
  eEvtLowLightComp = 5,       // low-light compensation: 0 off, else on
  eEvtExpoTimeLabel = 6,      // exposure time for the labels, microseconds
  eEvtGainLabel = 7,          // gain for the labels
  eEvtGain = 9,               // gain
  eEvtExpoTime = 10,          // exposure time, microseconds
  eEvtAutoWhiteBalance = 12,  // automatic white balance state
  eEvtWhiteBalanceMode = 13,  // 0 manual gains, 1 global automatic, 2 over the region
  eEvtTint = 14,
  eEvtTemperature = 15,  // colour temperature, kelvin
  eEvtRedGain = 16,
  eEvtGreenGain = 17,
  eEvtBlueGain = 18,
  eEvtHue = 19,
  eEvtSaturation = 20,
  eEvtGamma = 21,
  eEvtContrast = 22,
  eEvtBrightness = 23,
  eEvtHistogramMode = 24,  // histogram colour or grey mode
  eEvtHistogramChannel = 25,
  eEvtPreviewResolution = 26,  // the preview resolution changed
  eEvtPowerFrequency = 27,
  eEvtBinSkip = 28,
  eEvtSharpness = 29,
  eEvtDenoise = 30,
  eEvtTriggerDone = 31,  // a trigger sequence finished
  eEvtRepaint = 32,    // repaint a panel: 0 capture, 1 exposure, 2 white balance, 3 colour, 4 misc
  eEvtCountDown = 33,  // a count-down of the given seconds
  eEvtFrameSize = 34,  // the live view shows the first frame of another size
  eEvtStreamStopped = 35,  // no frame comes until the stream runs again at a new size
};
Q_DECLARE_METATYPE(eEvent)

// The two region rectangles drawn over the live image.
enum eAuxRectType {
  eAuxRectWhiteBalance = 1,
  eAuxRectExposure = 2,
};

// A place on a rectangle: inside, one of its eight handles, or none.  The
// region rectangles, the paint widgets' cursors and the corner of the
// depth-of-field inset use it.
enum ePOS : int {
  ePosNone = -1,
  ePosInside = 0,
  ePosTopLeft = 1,
  ePosTop = 2,
  ePosTopRight = 3,
  ePosLeft = 4,
  ePosRight = 5,
  ePosBottomLeft = 6,
  ePosBottom = 7,
  ePosBottomRight = 8,
};

// A trigger request.
enum eTriggerType {
  eTriggerStop = 0,
  eTriggerSingle = 1,
  eTriggerSequence = 2,
  eTriggerLoop = 3,
};

// The live processing of the advanced tool bar.
enum eAdvMode {
  eAdvStitch = 0,
  eAdvEdf = 1,
};

// The settings of a camera's I/O lines, copied by value between the main
// window, the trigger options dialog and the camera.  Unless said, a field
// is the index of its choice in the dialog's list.
struct IOParam {
  int lineSelect = 0;  // the line configured: 0, 1 or 2 (GPIO0)
  int gpioMode = 0;    // 0 input, 1 output
  int format = 0;      // carried along unchanged
  int outputInverter = 0;
  int inputActivation = 0;   // 0 positive, 1 negative edge
  int debouncerTimeIso = 0;  // lines 0 and 1, microseconds
  int debouncerTimeG0 = 0;   // line 2, microseconds
  int triggerDelay = 0;      // microseconds
  int outputMode = 0;
  int strobeDelayMode = 0;
  int strobeDelayTime = 0;  // microseconds
  int strobeDuration = 0;   // microseconds
  int userValue = 0;
  int counterSource = 0;
  int counterValue = 0;
  int pulseSource = 0;
};
static_assert(sizeof(IOParam) == 16 * 4, "IOParam is sixteen 32-bit integers");

#endif  // NELVA_CAMERA_VXCAMERATYPES_H
