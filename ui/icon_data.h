// The application icon's images, embedded from packaging/icons at build time.
#pragma once

#include "framework/dialog/resources.h"

inline constexpr int kMainframeImageCount = 9;
extern const IconImage kMainframeImages[kMainframeImageCount];
