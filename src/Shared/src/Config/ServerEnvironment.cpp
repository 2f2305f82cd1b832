/*
 * Maps the debug tool's selector to an environment, and an environment to its section name in the
 * deployment settings. Selector numbers are not enum values: selector 1 is Dev, whose value is 0,
 * so one must not be cast to the other. Unknown numbers end as Prod in both mappings.
 */
#include "Config/ServerEnvironment.h"

#include "Debug/RemoteDebuggerServer.h"

ServerEnvironment serverEnvironmentFromSelector(int32_t selector) {
    switch (selector) {
        case 1: return ServerEnvironment::Dev;
        case 2: return ServerEnvironment::Sandbox;
        case 3: return ServerEnvironment::Pre;
        case 4: return ServerEnvironment::Beta;
        case 6: return ServerEnvironment::Pts;
        case 7: return ServerEnvironment::Exam;
        default: return ServerEnvironment::Prod;
    }
}

// Asks the debugger server at each call and caches nothing here.
ServerEnvironment currentServerEnvironment() {
    return serverEnvironmentFromSelector(Debug::RemoteDebuggerServer::instance()->environment());
}

QString serverEnvironmentName(ServerEnvironment env) {
    switch (env) {
        case ServerEnvironment::Dev: return QStringLiteral("Dev");
        case ServerEnvironment::Beta: return QStringLiteral("Beta");
        case ServerEnvironment::Pre: return QStringLiteral("Pre");
        case ServerEnvironment::Sandbox: return QStringLiteral("Sandbox");
        case ServerEnvironment::Pts: return QStringLiteral("Pts");
        case ServerEnvironment::Exam: return QStringLiteral("Exam");
        case ServerEnvironment::Prod: break;
    }
    return QStringLiteral("Prod");
}
