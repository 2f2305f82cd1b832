/*
 * Makes and releases the library's cores and holds the settings that are not tied to one core: the
 * version text, the client's log sink and the log clock. A client gets the meta object from the
 * exported C function, chooses log types, registers its logger, then pairs createCorvell with
 * releaseCorvell. Order matters for logging: the type set is read when a logger is registered, so
 * a later change waits for the next registration.
 */
#include "service/corvell_meta_impl.h"

#include <cstdio>

#include "common/log_stream.h"
#include "log.h"
#include "rivulet/rtc_engine.h"
#include "service/corvell_impl.h"
#include "service/version.h"
#include "wirefly/version.h"

namespace corvell {

const char* CorvellMetaImpl::getSdkVersion() {
    static char text[4096];
    static std::once_flag once;
    // The static buffer outlives the call, so callers may keep the pointer; call_once stops two
    // first callers from writing it together.
    std::call_once(once, [] {
        std::snprintf(text, sizeof text, "corvell:\t%s MSC_VER:%d WDK_NTDDI_VERSION:0x%X\n%s\n%s",
                      buildVersionText(), toolchainVersion(), libraryVersion(), wirefly::version(),
                      rivulet::version());
    });
    return text;
}

void CorvellMetaImpl::setCallbackLog(IClientLogger* logger) {
    if (!logger) {
        common::SlsLogger::setExternalLogger([](int, const char*, size_t) {}, 0);
        return;
    }
    std::set<IClientLogger::Type> types;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        types = enabledTypes_;
    }
    // The types left out are not even formatted; the mask alone filters them.
    uint32_t mask = 0;
    for (IClientLogger::Type type : types) {
        // Types 1 and 3 would give the mask 10 (binary 1010). A value outside 0 to 31 has no bit,
        // and shifting by it would be undefined.
        if (int(type) >= 0 && int(type) < 32) {
            mask |= 1u << unsigned(type);
        }
    }
    // The sink captures the bare pointer, so the logger must live until another one, or null, is
    // registered.
    common::SlsLogger::setExternalLogger(
        [logger](int type, const char* text, size_t length) {
            logger->log(static_cast<IClientLogger::Type>(type), text, static_cast<int>(length));
        },
        mask);
}

// The list replaces the enabled types, so a client that leaves out debug gets none; an empty
// list changes nothing.
void CorvellMetaImpl::setCallbackLogTypes(IClientLogger::Type* types, unsigned count) {
    if (!types || count == 0) {
        return;
    }
    std::set<IClientLogger::Type> enabled(types, types + count);
    std::lock_guard<std::mutex> lock(mutex_);
    enabledTypes_.swap(enabled);
}

ICorvell* CorvellMetaImpl::createCorvell(IEventHandler* handler,
                                         const ICorvell::Configuration& configuration) {
    constexpr const char* fn = "corvell::CorvellMetaImpl::createCorvell";
    LUMORA_INFO(fn, "Alloc CorvellImpl.");
    if (!handler) {
        LUMORA_ERROR(fn, "handler is nullptr!");
        return nullptr;
    }
    CorvellImpl* core = nullptr;
    try {
        core = new CorvellImpl(handler, factories_);
    } catch (...) {
        core = nullptr;
    }
    if (!core) {
        LUMORA_ERROR(fn, "Alloc CorvellImpl fail!");
        return nullptr;
    }
    // An init that throws counts as one that fails, so the caller gets an initialised core or
    // null.
    int result = -1;
    try {
        result = core->init(configuration);
    } catch (...) {
        result = -1;
    }
    if (result == 0) {
        return core;
    }
    LUMORA_ERROR(fn, "Init CorvellImpl fail!");
    delete core;
    return nullptr;
}

void CorvellMetaImpl::releaseCorvell(ICorvell* core) {
    LUMORA_INFO("corvell::CorvellMetaImpl::releaseCorvell", "release CorvellImpl.");
    if (!core) {
        return;
    }
    // The cast is unchecked: core must come from createCorvell.
    static_cast<CorvellImpl*>(core)->unInit();
    delete core;
}

void CorvellMetaImpl::setUtcTime(bool utc) {
    common::Alog::setUtcTime(utc);
    common::SlsLogger::setUtcTime(utc);
}

}  // namespace corvell

extern "C" corvell::ICorvellMeta* corvellCreateCorvellMeta() {
    try {
        // An exception must not cross the C boundary, so a failed allocation becomes null.
        return new corvell::CorvellMetaImpl();
    } catch (...) {
        return nullptr;
    }
}

extern "C" const char* lumoraBriefVersion() {
    return "3.6.0.6";
}
