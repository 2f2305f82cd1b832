#pragma once

#include <QString>

#include "Config/ServerEnvironment.h"

// Base URLs of the services by server environment, each ending in "/"; the values are deployment
// settings. Without an argument they take the environment current at the call.
namespace Apis {

namespace Dispatcher {
QString apiHost(ServerEnvironment env = currentServerEnvironment());
}

namespace Gamer {
QString apiHost(ServerEnvironment env = currentServerEnvironment());
// The feature-switch call's own table: the static host where the service keeps one.
QString functionShieldHost(ServerEnvironment env = currentServerEnvironment());
}  // namespace Gamer

namespace Wallet {
QString apiHost(ServerEnvironment env = currentServerEnvironment());
}

namespace CloudItem {
QString apiHost(ServerEnvironment env = currentServerEnvironment());
}

namespace ShopWindow {
QString apiHost(ServerEnvironment env = currentServerEnvironment());
}

namespace Account {
QString apiHost(ServerEnvironment env = currentServerEnvironment());
}

namespace Announcement {
QString apiHost(ServerEnvironment env = currentServerEnvironment());
}

}  // namespace Apis
