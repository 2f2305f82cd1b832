/*
 * Counts the references of each object and the number of objects alive; the last release deletes
 * the object.
 */
#include "gpu/object.h"

#include "gpu/shared_texture.h"

namespace gpu {

namespace {
std::atomic<uint64_t> g_live{0};
}

Object::Object() {
    ++g_live;
}

Object::~Object() {
    --g_live;
}

uint64_t liveObjectsForTest() {
    return g_live.load();
}

uint32_t Object::addRef() {
    return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t Object::release() {
    // fetch_sub returns the old count; acq_rel lets the deleting thread see the others' writes.
    uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

}  // namespace gpu
