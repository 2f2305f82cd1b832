/*
 * Keeps the process-wide list of simulated graphics adapters and answers questions about their
 * faults and decoders. Access to the list goes through one mutex, and readers get copies, so a
 * later replacement does not disturb an adapter already fetched. Fault queries read the live table
 * instead, so a changed fault takes effect at the next query.
 */
#include "gpu/adapters.h"

#include <mutex>

namespace gpu {

namespace {

struct Table {
    std::mutex mutex;
    std::vector<Adapter> adapters{Adapter{}};
};

Table& table() {
    static Table* t = new Table;
    return *t;
}

}  // namespace

Adapter basicRenderAdapter() {
    Adapter adapter;
    adapter.description = "Microsoft Basic Render Driver";
    adapter.driver = "";
    adapter.vendorId = 0x1414;
    adapter.deviceId = 0x8C;
    adapter.luid = 0x0000000000002B10ull;
    adapter.dedicatedVideoMemory = 0;
    // Without kApiD3d9, defaultD3d9Adapter() passes over this entry.
    adapter.apis = kApiD3d11;
    adapter.codecsD3d9 = 0;
    adapter.codecsD3d11 = 0;
    return adapter;
}

void setAdapterTable(std::optional<std::vector<Adapter>> adapters) {
    std::lock_guard<std::mutex> lock(table().mutex);
    // An empty vector is a value too: it installs a table with no adapters, whereas no value
    // brings back the single default one.
    table().adapters = adapters ? std::move(*adapters) : std::vector<Adapter>{Adapter{}};
}

std::vector<Adapter> adapterTable() {
    std::lock_guard<std::mutex> lock(table().mutex);
    return table().adapters;
}

void setAdapterFaults(size_t index, uint64_t faults) {
    std::lock_guard<std::mutex> lock(table().mutex);
    if (index < table().adapters.size()) {
        table().adapters[index].faults = faults;
    }
}

namespace detail {

std::optional<Adapter> adapterAt(size_t index) {
    std::lock_guard<std::mutex> lock(table().mutex);
    if (index >= table().adapters.size()) {
        return std::nullopt;
    }
    return table().adapters[index];
}

std::optional<size_t> defaultD3d9Adapter() {
    std::lock_guard<std::mutex> lock(table().mutex);
    for (size_t i = 0; i < table().adapters.size(); ++i) {
        if (table().adapters[i].apis & kApiD3d9) {
            return i;
        }
    }
    return std::nullopt;
}

bool hasFault(size_t index, uint64_t point) {
    std::lock_guard<std::mutex> lock(table().mutex);
    // An index past the end has no faults.
    return index < table().adapters.size() && (table().adapters[index].faults & point) != 0;
}

bool systemFault(uint64_t point) {
    std::lock_guard<std::mutex> lock(table().mutex);
    for (const Adapter& adapter : table().adapters) {
        if (adapter.faults & point) {
            return true;
        }
    }
    return false;
}

std::vector<Guid> decoderGuidsOf(const Adapter& adapter) {
    // An explicit list wins even when empty; the codec mask is then ignored.
    if (adapter.decoderGuids) {
        return *adapter.decoderGuids;
    }
    // MPEG-2 is listed whatever the mask. Mask 3 gives five modes, mask 2 gives three: MPEG-2 and
    // the two HEVC ones.
    std::vector<Guid> guids{kModeMpeg2Vld};
    if (adapter.codecsD3d9 & 1) {
        guids.push_back(kModeH264E);
        guids.push_back(kModeH264F);
    }
    if (adapter.codecsD3d9 & 2) {
        guids.push_back(kModeHevcMain);
        guids.push_back(kModeHevcMain10);
    }
    return guids;
}

std::vector<DecoderConfig> decoderConfigsOf(const Adapter& adapter) {
    if (adapter.decoderConfigs) {
        return *adapter.decoderConfigs;
    }
    return {DecoderConfig{}};
}

}  // namespace detail

}  // namespace gpu
