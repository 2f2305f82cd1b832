// The cloud-item service: the items on sale.
#include "cloud_item/item.pb.h"
#include "service_sim.h"

namespace ServiceSim {
namespace {

// Offers a single coin item in one fixed reply, built at set-up. Its tier "tier_1" is the id that
// shopwindow_area.cpp prices, so the two ids have to stay equal.
void setUp(Registry& registry, const AreaContext&) {
    cloud_item::ListItemResponse items;
    auto* item = items.add_items();
    item->set_item_id("coin_60");
    item->set_name("60 coins");
    item->set_type(cloud_item::ITEM_TYPE_COIN);
    item->set_amount(60);
    item->set_tier("tier_1");
    registry.addFixed("GET", "bz6w_nq_cn/cloud_item/item/list", items);
}

const AreaRegistration registration("cloud_item", &setUp);

}  // namespace
}  // namespace ServiceSim
