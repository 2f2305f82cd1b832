// The announcement service: whether the home page points out new announcements.
#include "announcement/announcement.pb.h"
#include "service_sim.h"

namespace ServiceSim {
namespace {

void setUp(Registry& registry, const AreaContext&) {
    registry.addFixed("GET", "common/nmbr_cn/announcement/api/getAlertAnn", announcement::GetAlertAnnResp());
}

const AreaRegistration registration("announcement", &setUp);

}  // namespace
}  // namespace ServiceSim
