// The wallet service: the balance and the coin and free-time records.
#include "service_sim.h"
#include "wallet/wallet.pb.h"

namespace ServiceSim {
namespace {

void setUp(Registry& registry, const AreaContext&) {
    const std::string api = "bz6w_nq_cn/wallet/wallet/";
    wallet::GetResp balance;
    balance.mutable_coin()->set_coin_num(600);
    balance.mutable_free_time()->set_free_time(120);
    balance.mutable_free_time()->set_free_time_limit(600);
    balance.set_total_time(220);
    registry.addFixed("GET", api + "get", balance);

    wallet::CoinCostsResp records;
    records.set_is_last(true);
    registry.addFixed("GET", api + "coinCosts", records);
    registry.addFixed("GET", api + "freeTimeCosts", records);
}

const AreaRegistration registration("wallet", &setUp);

}  // namespace
}  // namespace ServiceSim
