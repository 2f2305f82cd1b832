/*
 * Sets the debug server's environment selector for as long as an object lives and puts it back to
 * 0 at the end, whatever it was before.
 */
#pragma once

#include "Debug/RemoteDebuggerServer.h"

namespace BusinessTest {

// The debug tool's environment selector (1 is Dev) while it lives; production afterwards.
class EnvironmentSelector {
public:
    explicit EnvironmentSelector(int selector) { Access::set(selector); }
    ~EnvironmentSelector() { Access::set(0); }
    EnvironmentSelector(const EnvironmentSelector&) = delete;
    EnvironmentSelector& operator=(const EnvironmentSelector&) = delete;

private:
    // Never instantiated; deriving from the server just lets set() name a member that outside code
    // may not reach.
    class Access : public Debug::RemoteDebuggerServer {
    public:
        static void set(int selector) {
            auto* server =
                dynamic_cast<Debug::RemoteDebuggerServer*>(Debug::RemoteDebuggerServer::instance());
            server->*(&Access::environmentSelector) = selector;
        }
    };
};

}  // namespace BusinessTest
