// The wallet service: the balance and the coin and free-time records.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdlib>

#include "service_sim.h"
#include "wallet/wallet.pb.h"

namespace ServiceSim {
namespace {

// A missing parameter and an empty one both read as empty text and give the fallback. Text that is
// no number gives 0 through atoi, which recordPage answers with an empty last page.
int intParam(const httplib::Request& request, const char* name, int fallback) {
    const std::string text = request.get_param_value(name);
    return text.empty() ? fallback : std::atoi(text.c_str());
}

// The op type of the query, by name or number.
int opTypeOf(const httplib::Request& request) {
    const std::string text = request.get_param_value("op_type");
    wallet::OpType type = wallet::UNKNOWN;
    // A name of the enum wins; other text is read as a number, so an absent op_type ends as 0.
    if (wallet::OpType_Parse(text, &type)) {
        return type;
    }
    return std::atoi(text.c_str());
}

// The page of records the query asks for, out of the whole list.
Reply recordPage(const QJsonArray& records, const httplib::Request& request) {
    const int page = intParam(request, "page", 1);
    const int size = intParam(request, "page_size", 20);
    QJsonArray items;
    if (page >= 1 && size >= 1) {
        // Widened before the multiplication, so a large page times a large size does not overflow
        // an int. Page 3 of size 20 starts at index 40 and ends before 60.
        const qint64 first = static_cast<qint64>(page - 1) * size;
        for (qint64 i = first; i < records.size() && i < first + size; ++i) {
            items.append(records.at(static_cast<int>(i)));
        }
    }
    // With 45 records and size 20, page 2 reaches 40 and is not the last, page 3 reaches 60 and
    // is. A page or size below 1 also counts as last, so a client that pages until is_last stops.
    const bool last = page < 1 || size < 1 || static_cast<qint64>(page) * size >= records.size();
    return envelope(QJsonObject{{"items", items}, {"is_last", last}});
}

void setUp(Registry& registry, const AreaContext& context) {
    const std::string api = "bz6w_nq_cn/wallet/wallet/";
    wallet::GetResp balance;
    balance.mutable_coin()->set_coin_num(600);
    balance.mutable_free_time()->set_free_time(120);
    balance.mutable_free_time()->set_free_time_limit(600);
    balance.set_total_time(220);
    registry.addFixed("GET", api + "get", balance);

    // The handlers below capture these lists by value, because they run long after setUp has
    // returned.
    const QJsonArray coinCosts = context.settings.value("coin_costs").toArray();
    const QJsonArray freeTimeCosts = context.settings.value("free_time_costs").toArray();
    const QJsonArray gifts = context.settings.value("gifts").toArray();

    Endpoint coins;
    coins.method = "GET";
    coins.path = api + "coinCosts";
    // Naming the message type lets Scenario::check test scripted data for this path at startup.
    coins.reply = wallet::CoinCostsResp::descriptor();
    coins.respond = [coinCosts](const httplib::Request& request) { return recordPage(coinCosts, request); };
    registry.add(coins);

    Endpoint freeTime;
    freeTime.method = "GET";
    freeTime.path = api + "freeTimeCosts";
    freeTime.reply = wallet::CoinCostsResp::descriptor();
    freeTime.respond = [freeTimeCosts, gifts](const httplib::Request& request) {
        // One path serves two lists: ADD selects the gifts, every other op type the free-time
        // costs.
        return recordPage(opTypeOf(request) == wallet::ADD ? gifts : freeTimeCosts, request);
    };
    registry.add(freeTime);
}

const AreaRegistration registration("wallet", &setUp);

}  // namespace
}  // namespace ServiceSim
