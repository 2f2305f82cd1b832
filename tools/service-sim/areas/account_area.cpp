// The account service: the web cookie of an account from its game token.
#include <cstdlib>

#include "account/auth.pb.h"
#include "service_sim.h"

namespace ServiceSim {
namespace {

void setUp(Registry& registry, const AreaContext&) {
    Endpoint cookie;
    cookie.method = "GET";
    cookie.path = "account/auth/api/getCookieAccountInfoByGameToken";
    cookie.reply = auth::CookieTokenPair::descriptor();
    cookie.respond = [](const httplib::Request& request) {
        auth::CookieTokenPair reply;
        reply.set_uid(std::strtoull(request.get_param_value("account_id").c_str(), nullptr, 10));
        reply.set_cookie_token("sim-cookie-token");
        return envelope(reply);
    };
    registry.add(cookie);
}

const AreaRegistration registration("account", &setUp);

}  // namespace
}  // namespace ServiceSim
