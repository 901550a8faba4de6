// The codes the live stitching engine reports: the grade of each processed
// frame and the events of the engine and its canvas.
#ifndef IMAGEPRO_LIVESTITCH_STITCHCODES_H
#define IMAGEPRO_LIVESTITCH_STITCHCODES_H

// How one processed frame was registered; handed to the stitch callback.
enum eImageproStitchQuality : int {
  IMAGEPRO_STITCH_GOOD = 1,      // registered with confidence: may be blended and become the reference
  IMAGEPRO_STITCH_TRACKED = 2,   // registered: the position moves, the frame is not blended
  IMAGEPRO_STITCH_LOST = 3,      // registration lost; reported at the last good position
  IMAGEPRO_STITCH_REJECTED = 4,  // this frame was rejected; the position stays
};

// Events of the engine and its canvas; handed to the event callback.
enum eImageproStitchEvent : int {
  IMAGEPRO_STITCH_BLENDED = 0,          // the canvas finished a queued frame (not forwarded)
  IMAGEPRO_STITCH_FAILED = 1,           // processing failed: registration stops
  IMAGEPRO_STITCH_NO_MEMORY = 2,        // out of memory: registration stops, or an enlargement failed
  IMAGEPRO_STITCH_EXPANDING = 3,        // the canvas is about to be enlarged
  IMAGEPRO_STITCH_EXPAND_FAILED = 4,    // an enlargement failed for another reason
  IMAGEPRO_STITCH_EXPANDED = 5,         // an enlargement is finished
  IMAGEPRO_STITCH_TRACKING_LOST = 7,    // registration lost
  IMAGEPRO_STITCH_TRACKING_REGAINED = 8,  // registration regained
};

#endif  // IMAGEPRO_LIVESTITCH_STITCHCODES_H
