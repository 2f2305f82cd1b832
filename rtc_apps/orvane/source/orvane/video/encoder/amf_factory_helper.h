#pragma once

#include <cstdint>
#include <mutex>

#include "gpuenc/amf_api.h"
#include "system/library.h"

namespace orvane {

// The one AMF runtime of the process, shared by every AMF encoder and counted: the first init
// loads "amfrt64.dll" and takes its factory, the last terminate frees it.
class AmfFactoryHelper {
public:
    static AmfFactoryHelper& instance();

    // 0 with one more reference; else the runtime's result, 1 when the library or an entry point
    // is missing. A failure counts no reference.
    amf::Result init();
    // Drops one reference; the last frees the library.
    void terminate();

    // Null unless loaded.
    amf::Factory* factory();
    uint64_t version();
    int references();

private:
    AmfFactoryHelper() = default;

    std::mutex mutex_;
    sys::LibraryHandle library_ = nullptr;
    amf::Factory* factory_ = nullptr;
    void* trace_ = nullptr;
    void* debug_ = nullptr;
    uint64_t version_ = 0;
    int references_ = 0;
};

}  // namespace orvane
