/*
 * Maps each sample layout to its samples a pixel; a value outside the enum counts as 3.
 */
#include "pixels/image.h"

namespace pixlette {

int SamplesPerPixel(SampleLayout layout) {
  switch (layout) {
    case SampleLayout::kGrey:
      return 1;
    case SampleLayout::kRgb:
      return 3;
    case SampleLayout::kCmyk:
    case SampleLayout::kInvertedCmyk:
      return 4;
  }
  return 3;
}

}  // namespace pixlette
