/*
 * Holds the built-in region table and turns a region model into one QP offset per block of the
 * picture.
 */
#include "video/encoder/roi_model.h"

namespace orvane {

const RoiModel kRoiModel = {
    {
        {0.0f, 0.0f, 0.1667f, 0.237f, -1},
        {0.8333f, 0.1777f, 1.0f, 0.5925f, -1},
        {0.3333f, 0.1777f, 0.6666f, 0.8296f, -3},
    },
    1,
};

void buildQpDeltaMap(const RoiModel& model, int8_t* map, uint32_t cols, uint32_t rows) {
    const uint32_t count = cols * rows;
    for (uint32_t i = 0; i < count; ++i) {
        map[i] = model.defaultQpDelta;
    }
    if (model.regions.empty()) {
        return;
    }
    // With 4 by 4 blocks, i = 5 gives x = 1, y = 1 and the centre (0.375, 0.375), which lies in
    // the third region of kRoiModel, so the block gets -3.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t x = i % cols;
        const uint32_t y = i / cols;
        const float cx = float(x) / float(cols) + 0.5f / float(cols);
        const float cy = float(y) / float(rows) + 0.5f / float(rows);
        for (const RoiRegion& region : model.regions) {
            if (region.left <= cx && cx <= region.right && region.top <= cy && cy <= region.bottom) {
                map[i] = region.qpDelta;
                break;
            }
        }
    }
}

}  // namespace orvane
