// The order service the payment SDK calls with the order URLs the client hands it: an order per
// createOrder, whose status each checkOrder poll walks through the scenario's `states`, or, with
// `paid_after_ms`, becomes "paid" once the order is that old.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "service_sim.h"

namespace ServiceSim {
namespace {

// Keeps orders in memory from createOrder to the checkOrder polls that ask for their status.
// Creating stores an `Order` under a new id with its start time; each poll finds it by that id,
// picks a status from its poll count and age, and counts itself. Both handlers share one `Orders`
// object and lock its mutex for the whole access. Orders are not removed, so an id stays valid
// until the program ends.
constexpr int kOrderNotFound = -4001;
constexpr int kBadOrder = -4002;

struct Order {
    // The number of polls answered so far, which is also the index of the next state until the
    // list runs out.
    size_t polls = 0;
    // Taken from the steady clock, so that setting the system time does not change an order's age.
    std::chrono::steady_clock::time_point created;
};

struct Orders {
    std::mutex mutex;
    int serial = 0;
    std::map<std::string, Order> byId;
};

void setUp(Registry& registry, const AreaContext& context) {
    QJsonArray states = context.settings.value("states").toArray();
    // The list must not be empty, since the poll takes size() - 1 as its last index.
    if (states.isEmpty()) {
        states = QJsonArray{"paying"};
    }
    std::optional<std::chrono::milliseconds> paidAfter;
    // Without a number the time rule stays off, while 0 makes an order paid at its first poll.
    if (context.settings.value("paid_after_ms").isDouble()) {
        paidAfter = std::chrono::milliseconds(context.settings.value("paid_after_ms").toInt());
    }
    const auto orders = std::make_shared<Orders>();

    Endpoint create;
    create.method = "POST";
    create.path = "bz6w_nq_cn/cloud-order/api/createOrder";
    create.respond = [orders](const httplib::Request& request) {
        const QJsonDocument body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body));
        const QJsonValue payType = body.object().value("pay_type");
        // The type test comes first because toInt() gives 0 for a missing or textual `pay_type`,
        // which would pass as a valid 0.
        if (!body.isObject() || !payType.isDouble() || (payType.toInt() != 0 && payType.toInt() != 1)) {
            return serviceError(kBadOrder, "invalid order");
        }
        std::lock_guard<std::mutex> lock(orders->mutex);
        const std::string id = "sim-order-" + std::to_string(++orders->serial);
        orders->byId[id] = Order{0, std::chrono::steady_clock::now()};
        return envelope(QJsonObject{{"order_id", QString::fromStdString(id)},
                                    {"qr_pay_url", QString("${host}order/pay?order_id=") + QString::fromStdString(id)}});
    };
    registry.add(create);

    Endpoint check;
    check.method = "POST";
    check.path = "bz6w_nq_cn/zpk/Pennoc/Pennoc/checkOrder";
    check.respond = [orders, states, paidAfter](const httplib::Request& request) {
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
        const std::string id = body.value("order_id").toString().toStdString();
        std::lock_guard<std::mutex> lock(orders->mutex);
        const auto found = orders->byId.find(id);
        if (found == orders->byId.end()) {
            return serviceError(kOrderNotFound, "order not found");
        }
        Order& order = found->second;
        // The last state repeats once the list is used up: with "paying", "paid" the polls take
        // index 0, 1, 1 and so on.
        const size_t index = std::min(order.polls, static_cast<size_t>(states.size() - 1));
        ++order.polls;
        QString status = states.at(static_cast<int>(index)).toString();
        // Age wins over the scenario's list, whatever state the poll had reached.
        if (paidAfter && std::chrono::steady_clock::now() - order.created >= *paidAfter) {
            status = QStringLiteral("paid");
        }
        return envelope(QJsonObject{{"order_id", QString::fromStdString(id)}, {"status", status}});
    };
    registry.add(check);
}

const AreaRegistration registration("order", &setUp);

}  // namespace
}  // namespace ServiceSim
