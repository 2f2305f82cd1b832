// The shop-window service: the price tiers of one currency.
#include "service_sim.h"
#include "shopwindow/shopwindow.pb.h"

namespace ServiceSim {
namespace {

// Answers with one fixed tier, built at set-up without regard to request or settings. Its id
// "tier_1" is the one the coin item in cloud_item_area.cpp refers to, so a renamed tier has to
// change there too.
void setUp(Registry& registry, const AreaContext&) {
    shopwindow::ListPriceTierReply tiers;
    tiers.set_suggest_currency("CNY");
    auto* tier = tiers.add_tiers();
    tier->set_tier_id("tier_1");
    auto* price = tier->add_t_price();
    price->set_enable(1);
    price->set_country("CN");
    price->set_currency("CNY");
    price->set_price(600);
    price->set_symbol("¥");
    registry.addFixed("GET", "bz6w_nq_cn/zpk/shopwindow/shopwindow/listPriceTier", tiers);
}

const AreaRegistration registration("shopwindow", &setUp);

}  // namespace
}  // namespace ServiceSim
