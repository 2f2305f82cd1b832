#include "ostrelsdk/game_commands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ostrel_sdk::game {

namespace {

std::string compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

QJsonObject standInProduct() {
    return QJsonObject{{QStringLiteral("product_id"), QStringLiteral("stand-in-product-1")},
                       {QStringLiteral("name"), QStringLiteral("stand-in product")},
                       {QStringLiteral("price"), 600},
                       {QStringLiteral("currency"), QStringLiteral("CNY")}};
}

}  // namespace

bool answer(const QString& name, const QString& param, Answer* out) {
    if (name == QLatin1String("login_will_enter_game")) {
        out->text = compact(QJsonObject{{QStringLiteral("ret"), 0}});
        out->notification = compact(QJsonObject{{QStringLiteral("event"), QStringLiteral("enter_game")},
                                                {QStringLiteral("param"), param}});
        return true;
    }
    if (name == QLatin1String("login_get_product_list")) {
        out->text = compact(
            QJsonObject{{QStringLiteral("ret"), 0}, {QStringLiteral("data"), QJsonArray{standInProduct()}}});
        return true;
    }
    return false;
}

std::string webViewAnswer() {
    return compact(QJsonObject{{QStringLiteral("ret"), 0}});
}

std::string webViewEvent(const std::string& function) {
    return "on_" + function;
}

}  // namespace ostrel_sdk::game
