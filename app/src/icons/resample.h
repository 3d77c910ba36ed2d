#pragma once
// Fitting an icon into the square the page shows, up or down, keeping its proportions.

#include "app/src/icons/rgba.h"

namespace vesmar_app::service_icons {

// Each target pixel is the mean of the source pixels whose centres fall inside it (at least the one
// nearest its centre), weighted by their alpha so that the colour of clear pixels never bleeds in.
Rgba resample(const Rgba& source, std::uint32_t width, std::uint32_t height);

} // namespace vesmar_app::service_icons
