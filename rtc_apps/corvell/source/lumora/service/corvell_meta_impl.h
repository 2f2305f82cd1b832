#pragma once

#include <mutex>
#include <set>

#include "api/corvell.h"
#include "lumora_export.h"
#include "service/core_factories.h"

namespace corvell {

// lumora's factory: one per loaded library, no state of a play.
class CorvellMetaImpl : public ICorvellMeta {
public:
    CorvellMetaImpl() = default;
    // Cores made by this factory use these engines and channels (tests script them).
    explicit CorvellMetaImpl(CoreFactories factories) : factories_(std::move(factories)) {}
    ~CorvellMetaImpl() override = default;

    // One text, formatted once: lumora's build, the toolchain, then wirefly's and rivulet's texts.
    const char* getSdkVersion() override;
    // The logger gets the types enabled when it is registered; null drops every record from now on.
    void setCallbackLog(IClientLogger* logger) override;
    // Adds types to the set a later logger gets; nothing is ever removed.
    void setCallbackLogTypes(IClientLogger::Type* types, unsigned count) override;
    ICorvell* createCorvell(IEventHandler* handler, const ICorvell::Configuration& configuration) override;
    void releaseCorvell(ICorvell* core) override;
    void setUtcTime(bool utc) override;

private:
    std::mutex mutex_;
    std::set<IClientLogger::Type> enabledTypes_{IClientLogger::Debug, IClientLogger::Info,
                                                IClientLogger::Warning, IClientLogger::Error};
    CoreFactories factories_;
};

}  // namespace corvell

extern "C" {
LUMORA_API corvell::ICorvellMeta* corvellCreateCorvellMeta();
LUMORA_API const char* lumoraBriefVersion();
}
