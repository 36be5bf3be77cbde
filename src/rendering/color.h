// The drawing code's name for the colour value, which lives below the
// platform and rendering layers (utils/color.h) so that the host can take a
// clear colour without including rendering.
#pragma once

#include "utils/color.h"

namespace rendering {
namespace color = utils::color;
}  // namespace rendering
