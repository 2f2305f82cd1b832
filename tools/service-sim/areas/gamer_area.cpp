// The player service: sign-in, notifications, announcement, feature switches, maintenance notice,
// speed-limit gears, background picture and the adult check.
#include "gamer/gamer.pb.h"
#include "service_sim.h"

namespace ServiceSim {
namespace {

// Gives fixed replies built at set-up, so nothing here depends on the request or the scenario
// settings. Apart from the adult check and the speed gears, the replies are messages with no field
// set.
void setUp(Registry& registry, const AreaContext&) {
    const std::string api = "bz6w_nq_cn/gamer/api/";
    registry.addFixed("POST", api + "login", gamer::LoginReply());
    registry.addFixed("GET", api + "listNotifications", gamer::ListNotificationsResp());
    registry.addFixed("POST", api + "ackNotification", gamer::AckNotificationResp());
    gamer::AdultOrNotResp adult;
    adult.set_adult(true);
    registry.addFixed("POST", api + "adultOrNot", adult);
    registry.addFixed("GET", api + "getAnnouncementInfo", gamer::GetAnnouncementInfoResp());
    // Written out in full because its prefix, "bz6w_cn/nq", differs from `api`.
    registry.addFixed("GET", "bz6w_cn/nq/gamer/api/getFunctionShieldNew", gamer::GetFunctionShieldReplyNew());
    registry.addFixed("GET", api + "getGlobalApplicationMaintenance",
                      gamer::GetGlobalApplicationMaintenanceReply());

    gamer::GetSpeedLimitConfigResp speed;
    // The ranges join without a gap, each gear's top being the next one's bottom: 3000 to 8000,
    // 8000 to 15000, 15000 to 30000.
    const struct {
        const char* name;
        int id;
        int top;
        int bottom;
    } gears[] = {{"smooth", 1, 8000, 3000}, {"clear", 2, 15000, 8000}, {"sharp", 3, 30000, 15000}};
    for (const auto& g : gears) {
        auto* gear = speed.add_list();
        gear->set_name(g.name);
        gear->set_id(g.id);
        gear->set_top(g.top);
        gear->set_bottom(g.bottom);
    }
    // Holds a gear's id, not its place in the list: 2 is "clear", which stands at index 1.
    speed.set_default_gear(2);
    // Equal to the bottom of the lowest gear, "smooth".
    speed.set_fluent_bottom(3000);
    registry.addFixed("GET", api + "getSpeedLimitConfig", speed);
    registry.addFixed("GET", api + "getUIConfig", gamer::GetUIConfigResp());
}

const AreaRegistration registration("gamer", &setUp);

}  // namespace
}  // namespace ServiceSim
