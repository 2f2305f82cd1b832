/*
 * Loads the AMF runtime library once for the process and counts its users under one mutex. An
 * encoder calls init before it asks for the factory and pairs each success with one terminate. Two
 * inits give a count of 2; the second terminate brings it to 0 and unloads the library.
 */
#include "video/encoder/amf_factory_helper.h"

namespace orvane {

AmfFactoryHelper& AmfFactoryHelper::instance() {
    static AmfFactoryHelper* helper = new AmfFactoryHelper;  // used by encoders until the process ends
    return *helper;
}

amf::Result AmfFactoryHelper::init() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (library_) {
        ++references_;
        return amf::kOk;
    }
    // The handle, factory and version stay in locals until the calls that can fail have succeeded,
    // so a failure leaves library_ null and the next init starts from the beginning.
    sys::LibraryHandle library = sys::loadLibrary("amfrt64.dll");
    if (!library) {
        return amf::kFail;
    }
    auto initRuntime = reinterpret_cast<amf::InitFunction>(sys::getProcAddress(library, "AMFInit"));
    auto queryVersion = reinterpret_cast<amf::QueryVersionFunction>(sys::getProcAddress(library, "AMFQueryVersion"));
    if (!initRuntime || !queryVersion) {
        sys::freeLibrary(library);
        return amf::kFail;
    }
    amf::Factory* factory = nullptr;
    amf::Result result = initRuntime(amf::kSdkVersion, &factory);
    if (result != amf::kOk || !factory) {
        sys::freeLibrary(library);
        return result != amf::kOk ? result : amf::kFail;
    }
    uint64_t version = 0;
    result = queryVersion(&version);
    if (result != amf::kOk) {
        sys::freeLibrary(library);
        return result;
    }
    library_ = library;
    factory_ = factory;
    version_ = version;
    factory_->getTrace(&trace_);
    factory_->getDebug(&debug_);
    references_ = 1;
    return amf::kOk;
}

void AmfFactoryHelper::terminate() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A surplus terminate does nothing, so the count cannot go below 0.
    if (!library_ || references_ == 0) {
        return;
    }
    if (--references_ == 0) {
        sys::freeLibrary(library_);
        library_ = nullptr;
        factory_ = nullptr;
        trace_ = nullptr;
        debug_ = nullptr;
    }
}

// The lock covers the read alone: the pointer is usable just as long as the caller holds a
// reference.
amf::Factory* AmfFactoryHelper::factory() {
    std::lock_guard<std::mutex> lock(mutex_);
    return factory_;
}

uint64_t AmfFactoryHelper::version() {
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
}

int AmfFactoryHelper::references() {
    std::lock_guard<std::mutex> lock(mutex_);
    return references_;
}

}  // namespace orvane
