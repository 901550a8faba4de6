// The codes of the live extended-depth-of-field engine: the fusion methods
// a run is created with and the events it reports through its event
// callback.
#ifndef IMAGEPRO_LIVEEDF_EDFCODES_H
#define IMAGEPRO_LIVEEDF_EDFCODES_H

// How each new frame is merged into the running result.  The camera always
// uses 0.
enum eImageproEdfMethod : int {
  IMAGEPRO_EDF_PYRAMID_MAX = 0,       // Laplacian pyramids, the larger coefficient wins
  IMAGEPRO_EDF_PYRAMID_WEIGHTED = 1,  // Laplacian pyramids weighted by the grey detail
  IMAGEPRO_EDF_FOCUS_STACK = 2,       // multi-scale focus maps and a smooth weight map
};

// Reported on the worker thread when processing ends by itself.
enum eImageproEdfEvent : int {
  IMAGEPRO_EDF_FAILED = 1,         // a frame could not be fused
  IMAGEPRO_EDF_OUT_OF_MEMORY = 2,  // a frame could not be fused for lack of memory
};

#endif  // IMAGEPRO_LIVEEDF_EDFCODES_H
