// corvell's entry points. Each logs its call and forwards to the process-wide wrapper or, once
// the implementation library is loaded, to its factory. No exception leaves them.

#include "api/corvell.h"

#include "util/utf8_path.h"
#include "wrapper/core_log.h"
#include "wrapper/corvell_wrapper.h"

namespace corvell {

// Defined out of line so that the class's virtual table and type information are emitted in this
// library, from which CORVELL_API exports them.
ICorvell::~ICorvell() = default;

Win32Prismet* ICorvell::createWin32Prismet(Win32PrismetObserver* /*observer*/) { return nullptr; }

Win32Prismet::~Win32Prismet() = default;

int ICorvell::loadSdk(const char* directory, char** versionOut, const Configuration& /*configuration*/) {
    try {
        // The path conversion sits inside the try because pathFromUtf8 throws on text that is not
        // valid UTF-8; the caller then gets -1. A null directory does not throw and goes on as an
        // empty path.
        return CorvellWrapper::instance().loadSdk(pathFromUtf8(directory), versionOut);
    } catch (...) {
        CORVELL_LOG_ERROR("loadSdk failed.");
        return -1;
    }
}

int ICorvell::updateSdk(const char* directory, const char* zipFile) {
    try {
        return CorvellWrapper::instance().updateSdk(pathFromUtf8(directory), pathFromUtf8(zipFile));
    } catch (...) {
        CORVELL_LOG_ERROR("updateSdk failed.");
        return -1;
    }
}

int ICorvell::rollbackSdk(const char* directory) {
    try {
        return CorvellWrapper::instance().rollbackSdk(pathFromUtf8(directory));
    } catch (...) {
        CORVELL_LOG_ERROR("rollbackSdk failed.");
        return -1;
    }
}

const char* ICorvell::getSdkVersion() {
    if (ICorvellMeta* meta = CorvellWrapper::instance().meta()) {
        return meta->getSdkVersion();
    }
    CORVELL_LOG_ERROR("sdk not load.");
    // The fallback is an empty literal, so a caller may print the result before a load without a
    // null check.
    return "";
}

void ICorvell::setCallbackLog(IClientLogger* logger) {
    CorvellWrapper& wrapper = CorvellWrapper::instance();
    // The sink is set before the log line below, so that line already goes to the new logger, or
    // to standard output when the logger is null.
    wrapper.setSink(logger);
    CORVELL_LOG_INFO("call setCallbackLog");
    wrapper.saveLogger(logger);
    if (ICorvellMeta* meta = wrapper.meta()) {
        meta->setCallbackLog(logger);
    }
}

void ICorvell::setCallbackLogTypes(IClientLogger::Type* types, unsigned count) {
    CorvellWrapper& wrapper = CorvellWrapper::instance();
    // A null list cannot be read whatever count says, so null with a count of 3 is treated as a
    // count of 0, which silences every line.
    if (!types) {
        count = 0;
    }
    // The new filter applies from here on, so the next line is itself dropped when Info is not
    // among the types.
    wrapper.setLogTypeFilter(types, count);
    CORVELL_LOG_INFO("call setCallbackLogTypes");
    // Saving has its own try so that an exception from it neither crosses the library boundary nor
    // keeps a loaded core from receiving the filter below.
    try {
        wrapper.saveLogTypes(types, count);
    } catch (...) {
        CORVELL_LOG_ERROR("save log types failed.");
    }
    if (ICorvellMeta* meta = wrapper.meta()) {
        meta->setCallbackLogTypes(types, count);
    }
}

ICorvell* ICorvell::createCorvell(IEventHandler* handler, const Configuration& configuration) {
    CORVELL_LOG_INFO("call createCorvell");
    ICorvellMeta* meta = CorvellWrapper::instance().meta();
    if (!meta) {
        CORVELL_LOG_ERROR("sdk not load.");
        return nullptr;
    }
    ICorvell* core = meta->createCorvell(handler, configuration);
    // A null from the factory is only logged here and still returned, so callers must check the
    // result even after a successful load.
    if (!core) {
        CORVELL_LOG_ERROR("core impl create failed.");
    }
    return core;
}

void ICorvell::releaseCorvell(ICorvell* core) {
    CORVELL_LOG_INFO("call releaseCorvell");
    // The object goes back to the factory that made it. Without a loaded factory the pointer is
    // left untouched and the call only logs.
    if (ICorvellMeta* meta = CorvellWrapper::instance().meta()) {
        meta->releaseCorvell(core);
    } else {
        CORVELL_LOG_ERROR("sdk not load.");
    }
}

void ICorvell::setUtcTime(bool utc) {
    CORVELL_LOG_INFO("call setUtcTime");
    if (ICorvellMeta* meta = CorvellWrapper::instance().meta()) {
        meta->setUtcTime(utc);
    } else {
        CORVELL_LOG_ERROR("sdk not load.");
    }
}

}  // namespace corvell
