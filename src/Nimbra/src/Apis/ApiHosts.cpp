/*
 * Maps each service and server environment to a configured host. Five services go through
 * serviceHost with the environment unchanged, while the account, announcement and feature-switch
 * hosts first narrow it to the environments they have values for.
 */
#include "Apis/ApiHosts.h"

#include <initializer_list>

#include "Config/ConfigHeader.h"

namespace Apis {

namespace {

using Config::HostSetting;
using Env = ServerEnvironment;

// The dispatcher, player, wallet, item and shop-window services share one host per environment.
QString serviceHost(Env env) {
    return Config::host(HostSetting::NIMBRA_API_HOST, env);
}

// Environments without a value of their own take production's.
Env ownOrProd(Env env, std::initializer_list<Env> own) {
    for (Env e : own) {
        if (e == env) {
            return env;
        }
    }
    return Env::Prod;
}

}  // namespace

QString Dispatcher::apiHost(Env env) {
    return serviceHost(env);
}
QString Gamer::apiHost(Env env) {
    return serviceHost(env);
}
QString Wallet::apiHost(Env env) {
    return serviceHost(env);
}
QString CloudItem::apiHost(Env env) {
    return serviceHost(env);
}
QString ShopWindow::apiHost(Env env) {
    return serviceHost(env);
}

QString Gamer::functionShieldHost(Env env) {
    // Beta, Sandbox and Exam use the shared service host here; only Dev, Pre and production read
    // the feature-switch setting.
    switch (env) {
        case Env::Beta:
        case Env::Sandbox:
        case Env::Exam:
            return serviceHost(env);
        case Env::Dev:
        case Env::Pre:
            return Config::host(HostSetting::FUNCTION_SHIELD_API_HOST, env);
        default:
            return Config::host(HostSetting::FUNCTION_SHIELD_API_HOST, Env::Prod);
    }
}

QString Account::apiHost(Env env) {
    // Pts keeps its own account host, while Sandbox, for example, is not in the list and becomes
    // Prod.
    return Config::host(HostSetting::ACCOUNT_API_HOST, ownOrProd(env, {Env::Dev, Env::Pts}));
}

QString Announcement::apiHost(Env env) {
    return Config::host(HostSetting::ANNOUNCEMENT_API_HOST, ownOrProd(env, {Env::Dev, Env::Sandbox}));
}

}  // namespace Apis
