#pragma once

#include <cstdint>
#include <vector>

#include "orvane_export.h"

namespace orvane {

// A screen region as fractions of the picture (0 the left or top edge, 1 the right or bottom one)
// with the QP offset of the blocks inside it.
struct RoiRegion {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    int8_t qpDelta = 0;
};

struct RoiModel {
    std::vector<RoiRegion> regions;  // in match order
    int8_t defaultQpDelta = 0;       // every block outside all regions
};

ORVANE_API extern const RoiModel kRoiModel;

// cols × rows offsets in raster order: each block takes the first region holding its centre
// (edges inclusive), else the default.
ORVANE_API void buildQpDeltaMap(const RoiModel& model, int8_t* map, uint32_t cols, uint32_t rows);

}  // namespace orvane
