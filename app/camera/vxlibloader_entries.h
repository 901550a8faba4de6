/*
 * The entry points the application binds from its two run-time libraries,
 * as lists for X-macros: X(name, called).  `called` is 0 for the entries
 * that are bound but never called; the application refuses to start when a
 * called entry is missing.  Plain C, so test libraries can be generated
 * from the same lists.
 */
#ifndef NELVA_CAMERA_VXLIBLOADER_ENTRIES_H
#define NELVA_CAMERA_VXLIBLOADER_ENTRIES_H

/* The camera library's entries: the export prefix ("Zecam") followed by "_"
 * and the ending, in the order they are resolved. */
#define VX_VEXOCAM_ENDINGS(X)                                                                 \
  X(Open, 1) X(Close, 1) X(EnumV2, 1) X(StartPullModeWithCallback, 1) X(PullImage, 1)         \
  X(PullImageV2, 0) X(PullStillImage, 1) X(PullStillImageV2, 0) X(Stop, 1) X(Snap, 1)         \
  X(put_Size, 0) X(get_Size, 1) X(put_eSize, 1) X(get_eSize, 1) X(get_ResolutionRatio, 1)     \
  X(get_AutoExpoEnable, 1) X(put_AutoExpoEnable, 1) X(get_AutoExpoTarget, 1)                  \
  X(put_AutoExpoTarget, 1) X(get_ExpoTime, 1) X(put_ExpoTime, 1) X(get_ExpTimeRange, 1)       \
  X(get_ExpoAGain, 1) X(put_ExpoAGain, 1) X(get_ExpoAGainRange, 1) X(AwbOnce, 1)              \
  X(put_TempTint, 1) X(get_TempTint, 1) X(put_Hue, 1) X(get_Hue, 1) X(put_Saturation, 1)      \
  X(get_Saturation, 1) X(put_Brightness, 1) X(get_Brightness, 1) X(get_Contrast, 1)           \
  X(put_Contrast, 1) X(get_Gamma, 1) X(put_Gamma, 1) X(get_Chrome, 1) X(put_Chrome, 1)        \
  X(get_VFlip, 1) X(put_VFlip, 1) X(get_HFlip, 1) X(put_HFlip, 1) X(put_Speed, 1)             \
  X(get_Speed, 1) X(get_MaxSpeed, 0) X(get_FanMaxSpeed, 1) X(get_MaxBitDepth, 1) X(put_HZ, 1) \
  X(get_HZ, 1) X(put_Mode, 1) X(get_Mode, 1) X(put_AWBAuxRect, 1) X(get_AWBAuxRect, 1)        \
  X(put_AEAuxRect, 1) X(get_AEAuxRect, 1) X(put_Temperature, 1) X(get_Temperature, 1)         \
  X(put_LevelRange, 1) X(get_LevelRange, 1) X(LevelRangeAuto, 1) X(GetHistogram, 1)           \
  X(put_Option, 1) X(get_Option, 1) X(put_Roi, 0) X(get_Roi, 0) X(Trigger, 1) X(IoControl, 1) \
  X(HotPlug, 1) X(get_FrameRate, 1) X(get_AfParam, 1)

/* The camera library's entries bound by their plain names. */
#define VX_VEXOCAM_PLAIN(X) X(DllputPrivateFlag, 0)

/* The network-camera library's entries, bound by their plain names. */
#define VX_VEXONAM_NAMES(X)                                                                  \
  X(Vexonam_Enum, 1) X(Vexonam_Init, 1) X(Vexonam_Fini, 1) X(Vexonam_Close, 1)               \
  X(Vexonam_CloseVideo, 1) X(Vexonam_OpenVideo, 1) X(Vexonam_WriteVideo, 1) X(Vexonam_Open, 1) \
  X(Vexonam_StartPullModeWithCallback, 1) X(Vexonam_Stop, 0) X(Vexonam_get_Para, 1)          \
  X(Vexonam_put_Para, 1) X(Vexonam_get_Device, 0) X(Vexonam_get_Size, 1)                     \
  X(Vexonam_get_Resolution, 1) X(Vexonam_PullImage, 1) X(Vexonam_PriFlag, 1)                 \
  X(Vexonam_Record, 1) X(MJPGDecoderOpen, 0) X(MJPGDecoderDecode, 0) X(MJPGDecoderClose, 0)

#endif /* NELVA_CAMERA_VXLIBLOADER_ENTRIES_H */
