#pragma once

#include <QString>

#include "Config/ServerEnvironment.h"

// Base URLs of the services by server environment, each ending in "/"; the values are deployment
// settings. The forms without an argument take the environment current at the call.
namespace Apis {

namespace Dispatcher {
QString apiHost(ServerEnvironment env);
inline QString apiHost() {
    return apiHost(currentServerEnvironment());
}
}  // namespace Dispatcher

namespace Gamer {
QString apiHost(ServerEnvironment env);
inline QString apiHost() {
    return apiHost(currentServerEnvironment());
}
// The feature-switch call's own table: the static host where the service keeps one.
QString functionShieldHost(ServerEnvironment env);
inline QString functionShieldHost() {
    return functionShieldHost(currentServerEnvironment());
}
}  // namespace Gamer

namespace Wallet {
QString apiHost(ServerEnvironment env);
inline QString apiHost() {
    return apiHost(currentServerEnvironment());
}
}  // namespace Wallet

namespace CloudItem {
QString apiHost(ServerEnvironment env);
inline QString apiHost() {
    return apiHost(currentServerEnvironment());
}
}  // namespace CloudItem

namespace ShopWindow {
QString apiHost(ServerEnvironment env);
inline QString apiHost() {
    return apiHost(currentServerEnvironment());
}
}  // namespace ShopWindow

namespace Account {
QString apiHost(ServerEnvironment env);
inline QString apiHost() {
    return apiHost(currentServerEnvironment());
}
}  // namespace Account

namespace Announcement {
QString apiHost(ServerEnvironment env);
inline QString apiHost() {
    return apiHost(currentServerEnvironment());
}
}  // namespace Announcement

}  // namespace Apis
