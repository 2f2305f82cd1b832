// Records the seed corpora of the file and reply targets with the project's own writers: the
// service simulator's replies of every service area, the client's caches, record and settings as
// the client writes them, debug-tool lines as the tool enciphers them, patch archives and manifests
// as the patch tests build them, and installer images as the packer lays them out.
//
//   build-fuzz/bin/fuzz_record_files   (writes into tests/fuzz/corpus/<target>/, or $FUZZ_SEED_DIR)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>
#include <string>

#include <google/protobuf/descriptor.h>

#include "Apis/BaseRequest/BasePbDataRequest.h"
#include "Config/ConfigCenter.h"
#include "Config/ConfigHeader.h"
#include "Config/PackageInfoCenter.h"
#include "DataBase/BadNetworkDataBase.h"
#include "System/AesHelper.h"
#include "Utils/PathHelper.h"
#include "localbox/LocalBoxCenter.h"
#include "localtext/LocalTextCenter.h"
#include "cloud_item/item.pb.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"
#include "ostrelsdk/ostrel_sdk.h"
#include "service_sim.h"
#include "shopwindow/shopwindow.pb.h"
#include "win/library.h"

namespace {

namespace fs = std::filesystem;

fs::path seedDir(const std::string& target) {
    const char* dir = std::getenv("FUZZ_SEED_DIR");
    const fs::path path = fs::path(dir ? dir : NIMBRA_SOURCE_DIR "/tests/fuzz/corpus") / target;
    fs::create_directories(path);
    return path;
}

void writeSeed(const std::string& target, const std::string& name, const QByteArray& bytes) {
    QFile file(QString::fromStdString((seedDir(target) / name).string()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s/%s\n", target.c_str(), name.c_str());
        std::exit(1);
    }
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "the client wrote no %s\n", qPrintable(path));
        std::exit(1);
    }
    return file.readAll();
}

// The simulator's endpoints of one area (every area when name is empty).
ServiceSim::Registry areaRegistry(const std::string& name, const ServiceSim::AreaContext& context = {}) {
    ServiceSim::Registry registry;
    for (const ServiceSim::Area& area : ServiceSim::areas()) {
        if (name.empty() || area.name == name) {
            area.setup(registry, context);
        }
    }
    return registry;
}

// A request as the simulator serves it to a client of 127.0.0.1:8443: "${host}" in the reply
// becomes that origin.
ServiceSim::Reply served(const ServiceSim::Registry& registry, const char* method, const std::string& path,
                         const std::string& body = std::string()) {
    ServiceSim::Scenario scenario;
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.body = body;
    request.headers.emplace("Host", "127.0.0.1:8443");
    return ServiceSim::answer(registry, scenario, request);
}

// Every area's default reply, as the simulator sends it, with the reply type named on the first line.
void recordServiceReplies() {
    const ServiceSim::Registry registry = areaRegistry(std::string());
    const char* const paths[] = {
        "bz6w_nq_cn/dispatcher/api/statusCheck",
        "bz6w_nq_cn/dispatcher/api/listPingServer",
        "bz6w_nq_cn/dispatcher/api/getNodesInfo",
        "bz6w_nq_cn/dispatcher/api/preDispatchCheck",
        "bz6w_nq_cn/dispatcher/api/paasDispatch",
        "bz6w_nq_cn/dispatcher/api/getDispatchTicketInfo",
        "bz6w_nq_cn/dispatcher/api/ackDispatchTicket",
        "bz6w_nq_cn/dispatcher/api/leaveDispatchQueue",
        "bz6w_nq_cn/gamer/api/login",
        "bz6w_nq_cn/gamer/api/listNotifications",
        "bz6w_nq_cn/gamer/api/ackNotification",
        "bz6w_nq_cn/gamer/api/adultOrNot",
        "bz6w_nq_cn/gamer/api/getAnnouncementInfo",
        "bz6w_cn/nq/gamer/api/getFunctionShieldNew",
        "bz6w_nq_cn/gamer/api/getGlobalApplicationMaintenance",
        "bz6w_nq_cn/gamer/api/getSpeedLimitConfig",
        "bz6w_nq_cn/gamer/api/getUIConfig",
        "bz6w_nq_cn/zpk/shopwindow/shopwindow/listPriceTier",
        "bz6w_nq_cn/wallet/wallet/get",
        "bz6w_nq_cn/wallet/wallet/coinCosts",
        "bz6w_nq_cn/wallet/wallet/freeTimeCosts",
        "account/auth/api/getCookieAccountInfoByGameToken",
        "common/nmbr_cn/announcement/api/getAlertAnn",
        "bz6w_nq_cn/cloud_item/item/list",
    };
    for (const char* path : paths) {
        const ServiceSim::Endpoint* endpoint = registry.find(path);
        if (!endpoint || !endpoint->reply) {
            std::fprintf(stderr, "the simulator has no typed call %s\n", path);
            std::exit(1);
        }
        const ServiceSim::Reply reply = endpoint->respond(httplib::Request());
        const std::string name = fs::path(path).filename().string();
        writeSeed("service_reply", name,
                  QByteArray::fromStdString(endpoint->reply->full_name() + "\n" + reply.body));
    }
    const ServiceSim::Reply error = ServiceSim::serviceError(110001, "invalid sign");
    writeSeed("service_reply", "error-invalid-sign",
              QByteArray::fromStdString("dispatcher.PaaSDispatchResp\n" + error.body));

    // The box and the UI texts as the client stores the simulator's replies.
    ServiceSim::AreaContext config;
    config.settings = QJsonObject{{"box", QJsonObject{{"version", "7"}, {"home_tab", "1"}}},
                                  {"texts", QJsonObject{{"exit", QString::fromUtf8("退出")}, {"ok", "OK"}}}};
    const ServiceSim::Registry configured = areaRegistry("config", config);
    LocalBox::LocalBoxCenter box;
    const ServiceSim::Reply boxReply =
        configured.find("combo/box/api/config/cloud_vy/cloud_config")->respond(httplib::Request());
    if (!box.update(QString::fromStdString(boxReply.body))) {
        std::exit(1);
    }
    writeSeed("box_cache", "box", readAll(box.filePath()));
    LocalText::LocalTextCenter texts;
    const ServiceSim::Reply textReply =
        configured.find("admin/ost18n/nmbr_cn/m12151035221861/m12151035221861-zh-cn.json")->respond(httplib::Request());
    if (!texts.update(QString::fromStdString(textReply.body))) {
        std::exit(1);
    }
    writeSeed("text_cache", "texts", readAll(LocalText::LocalTextCenter::downloadedFilePath()));
}

// The QR sign-in page's notices as the account SDK makes them from the simulator's new code: the
// address, the apps and their icons, each a line led by its notice type; and each icon's file alone.
void recordAccountPages() {
    const ServiceSim::Reply reply = served(areaRegistry("account"), "POST", "/account/sdk/api/qr/create");
    const QJsonObject data =
        QJsonDocument::fromJson(QByteArray::fromStdString(reply.body)).object().value("data").toObject();
    if (reply.status != 200 || data.isEmpty()) {
        std::fprintf(stderr, "the simulator made no QR code: %d %s\n", reply.status, reply.body.c_str());
        std::exit(1);
    }
    const auto compact = [](const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };
    const QJsonObject icons = data.value("icons").toObject();
    writeSeed("qr_login", "code-apps-icons",
              "\x01\x01" + compact({{"qr_login_url", data.value("qr_login_url")}}) + "\n\x06" +
                  compact(data.value("apps").toObject()) + "\n\x07" + compact(icons));
    for (auto it = icons.begin(); it != icons.end(); ++it) {
        writeSeed("qr_login", it.key().toStdString(),
                  QByteArray(1, '\0') + QByteArray::fromBase64(it.value().toString().toLatin1()));
    }
}

// The account SDK's notification and answers as the client's bridge receives them: the stand-in
// SDK library asked, without pages, for a game's entering (its notification), the agreement check,
// the login and the logout. One line each, led by the target's kind: 0 notification, 1 agreement,
// 2 login, 3 logout.
void recordSdkNotices() {
    const win::LibraryHandle library = win::loadLibrary(QStringLiteral(OSTREL_SDK_LIBRARY));
    const auto getObject = reinterpret_cast<int (*)(const char*, void**)>(win::getProcAddress(library, "GetClassObject"));
    void* object = nullptr;
    if (!getObject || getObject(ostrel_sdk::kSdkClassGuid, &object) != 0 || !object) {
        std::fprintf(stderr, "the stand-in SDK gives no object\n");
        std::exit(1);
    }
    auto* sdk = static_cast<ostrel_sdk::IOstrelSDK*>(object);
    const QByteArray home = QDir::homePath().toUtf8();
    sdk->init(home.constData(), "Nimbra", "ostrel", home.constData(), 9);
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> texts;
    const auto keep = [&](const char* text) {
        std::lock_guard<std::mutex> lock(mutex);
        texts.emplace_back(text != nullptr ? text : "");
        arrived.notify_all();
    };
    const auto next = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!arrived.wait_for(lock, std::chrono::seconds(20), [&] { return !texts.empty(); })) {
            std::fprintf(stderr, "the stand-in SDK did not answer\n");
            std::exit(1);
        }
        const std::string text = texts.front();
        texts.erase(texts.begin());
        return text;
    };
    sdk->setNotificationCallback(keep);
    QByteArray seed;
    sdk->invoke("login_will_enter_game", R"({"role_id":"42"})", {});
    seed += QByteArray(1, '\0') + QByteArray::fromStdString(next());
    const std::pair<char, const char*> commands[] = {
        {1, "launch_show_user_agreement_with_parameters"}, {2, "login_login"}, {3, "login_logout"}};
    for (const auto& [kind, command] : commands) {
        sdk->invoke(command, R"({"env":"0","game_biz":"bz6w","language":"zh-cn"})", keep);
        seed += "\n" + QByteArray(1, kind) + QByteArray::fromStdString(next());
    }
    delete sdk;
    writeSeed("sdk_notice", "stand-in-sdk", seed);
}

// The sign-in steps' page data from the simulator's account service: the masked phone or mail of an
// account that owes a new device's code by SMS or mail, or an identity entry refused once and then a
// code by phone or mail. Each seed is the page's number, then its text(s), one a line.
void recordSignInSteps() {
    const auto account = [](const char* name, const QJsonObject& owes) {
        QJsonObject object{{"account", name}, {"password", "pw"}, {"phone", "13812345678"},
                           {"mail", QString(name) + "@example.com"}};
        for (auto it = owes.begin(); it != owes.end(); ++it) {
            object.insert(it.key(), it.value());
        }
        return object;
    };
    ServiceSim::AreaContext context;
    context.settings = QJsonObject{
        {"accounts", QJsonArray{account("sms", {{"new_device", "sms"}}), account("mail", {{"new_device", "mail"}}),
                                account("grantphone", {{"real_name", "reject_first"}, {"grant", "phone"}}),
                                account("grantmail", {{"real_name", "reject_first"}, {"grant", "mail"}})}}};
    const ServiceSim::Registry registry = areaRegistry("account", context);
    const auto post = [&](const char* call, const QJsonObject& body) {
        httplib::Request request;
        request.body = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
        const ServiceSim::Endpoint* endpoint = registry.find(std::string("account/sdk/api/") + call);
        return QJsonDocument::fromJson(QByteArray::fromStdString(endpoint->respond(request).body))
            .object()
            .value("data")
            .toObject();
    };
    const auto signIn = [&](const char* name) {
        return post("loginByPassword", {{"account", name}, {"password", "pw"}, {"device_id", "device-1"}});
    };
    const auto afterIdentity = [&](const char* name) {
        const QJsonObject realName = signIn(name);
        return post("verify", {{"ticket", realName.value("ticket")}, {"kind", "real_name"}, {"name", "张三"},
                               {"id_number", "11010519491231002X"}});
    };
    const QJsonObject device = signIn("sms");
    const QJsonObject mail = signIn("mail");
    const QJsonObject grantPhone = afterIdentity("grantphone");
    const QJsonObject grantMail = afterIdentity("grantmail");
    const struct {
        const char* name;
        char page;
        QByteArray texts;
    } seeds[] = {
        {"device-sms", 0, device.value("phone_mask").toString().toUtf8()},
        {"device-mail", 1, mail.value("mail_mask").toString().toUtf8()},
        {"grant-phone", 2, grantPhone.value("phone_mask").toString().toUtf8() + "\n"},
        {"grant-mail", 3, "\n" + grantMail.value("mail_mask").toString().toUtf8()},
    };
    for (const auto& seed : seeds) {
        if (seed.texts.trimmed().isEmpty()) {
            std::fprintf(stderr, "the simulator asked for no %s step\n", seed.name);
            std::exit(1);
        }
        writeSeed("account_pages", seed.name, QByteArray(1, seed.page) + seed.texts);
    }
}

// The pay dialog's parameters as the client builds them for the simulator's goods and price tier,
// then the cashier's notices as the SDK makes them from the simulator's order: loading, the code, paid.
void recordPayment() {
    const ServiceSim::Registry registry = areaRegistry(std::string());
    cloud_item::ListItemResponse items;
    shopwindow::ListPriceTierReply tiers;
    Apis::BaseRequest::Detail::parseEnvelope(
        QByteArray::fromStdString(registry.find("bz6w_nq_cn/cloud_item/item/list")->respond(httplib::Request()).body),
        &items);
    Apis::BaseRequest::Detail::parseEnvelope(
        QByteArray::fromStdString(
            registry.find("bz6w_nq_cn/zpk/shopwindow/shopwindow/listPriceTier")->respond(httplib::Request()).body),
        &tiers);
    if (items.items_size() == 0 || tiers.tiers_size() == 0 || tiers.tiers(0).t_price_size() == 0) {
        std::fprintf(stderr, "the simulator has no goods or price\n");
        std::exit(1);
    }
    const cloud_item::ItemBasic& item = items.items(0);
    const shopwindow::Price& price = tiers.tiers(0).t_price(0);
    const QString base = QStringLiteral("http://127.0.0.1:8443/");
    const QString params = OstrelSDKWrapper().buildPayParams(
        int(price.price()), QString::fromStdString(item.name()), QString::fromStdString(item.item_id()),
        QString::fromStdString(item.name()), QString::fromStdString(price.currency()),
        QString::fromStdString(tiers.tiers(0).tier_id()), base + "bz6w_nq_cn/cloud-order/api/createOrder",
        base + "bz6w_nq_cn/zpk/Pennoc/Pennoc/checkOrder", "app-key", "nmbr_cn", "nmbr_cn", 3, "cloud_app", false);
    QJsonObject order = QJsonDocument::fromJson(params.toUtf8()).object();
    order.insert("pay_type", 0);  // as the SDK asks for the first channel's code
    const QJsonObject created =
        QJsonDocument::fromJson(QByteArray::fromStdString(
                                    served(registry, "POST", "/bz6w_nq_cn/cloud-order/api/createOrder",
                                           QJsonDocument(order).toJson(QJsonDocument::Compact).toStdString())
                                        .body))
            .object()
            .value("data")
            .toObject();
    if (!created.contains("qr_pay_url")) {
        std::fprintf(stderr, "the simulator made no order\n");
        std::exit(1);
    }
    const auto notice = [](char type, const QJsonObject& object) {
        return "\n" + QByteArray(1, type) + QJsonDocument(object).toJson(QJsonDocument::Compact);
    };
    writeSeed("pay_dialog", "goods-order-paid",
              QByteArray(1, '\0') + params.toUtf8() + notice(0, {}) +
                  notice(1, {{"qr_pay_url", created.value("qr_pay_url")}}) +
                  notice(4, {{"order_id", created.value("order_id")}}));
}

// The simulator's account pages as served: each navigation of the "uniwebview" scheme they hold, as
// the URL the page goes to and as the message text after the scheme. The captcha page appends the
// passed challenge, percent-encoded, to its result.
void recordWebMessages() {
    const ServiceSim::Registry registry = areaRegistry("sdk_web");
    const QRegularExpression target(QStringLiteral("uniwebview://[^\"'\\\\]*"));
    int n = 0;
    for (const char* page : {"notice", "captcha", "agreement", "user_center"}) {
        const QString html =
            QString::fromStdString(served(registry, "GET", std::string("/sdk/web/") + page + ".html").body);
        for (auto found = target.globalMatch(html); found.hasNext();) {
            QString url = found.next().captured(0);
            if (url.endsWith(QLatin1Char('='))) {
                url += QUrl::toPercentEncoding(QStringLiteral("passed-sim-challenge-1"));
            }
            const std::string name = std::string(page) + "-" + std::to_string(++n);
            writeSeed("uniwebview", name + "-url", QByteArray(1, '\1') + url.toUtf8());
            writeSeed("uniwebview", name + "-message", QByteArray(1, '\0') + url.mid(13).toUtf8());
        }
    }
    if (n == 0) {
        std::fprintf(stderr, "the simulator's pages hold no uniwebview link\n");
        std::exit(1);
    }
}

void recordClientFiles() {
    BadNetworkDataBase record([] { return qint64(1700000000); });
    record.recordShown(1699999000);
    record.recordShown(1699999500);
    record.save();
    writeSeed("bad_network", "two-shown", readAll(PathHelper::configDir() + "/badnewwork.db"));

    {
        ConfigCenter settings;
        settings.setAnnouncementTipsId(12);
        settings.setInstalledUpdatePeriodStart(1700000000);
        settings.setInstalledUpdateVersion("3.6.1.743");
        settings.setGameWindowSize(QSize(1280, 720));
        settings.setHoverBallPosition(QPoint(10, 20));
        settings.setLastSelectedNodeRegion(QString::fromUtf8("华东"));
        settings.sync();
    }
    writeSeed("config_ini", "settings", readAll(PathHelper::configDir(QString()) + "/config.ini"));

    const QString package = QDir::temp().filePath("package.ini");
    {
        PackageInfoCenter info(package);
        info.setString("PackageConfig", "PACKAGE_CPS", "ostrel");
        info.sync();
    }
    writeSeed("package_ini", "cps", readAll(package));

    // The feature-switch cache: the rules of a reply, enciphered as the cache stores them.
    const QJsonObject rules{{"screenshot", QJsonArray{"3.6.1.743", "3.6.0"}}, {"hover_ball", QJsonArray{}}};
    writeSeed("feature_switches", "rules",
              AesHelper::encrypt(QString::fromUtf8(QJsonDocument(rules).toJson(QJsonDocument::Indented)),
                                 Config::functionShieldCacheKey())
                  .toUtf8());

    // Debug-tool commands: odd first byte, lines as the tool sends them; even, a command before the cipher.
    QByteArray lines = "\x01";
    const QJsonObject commands[] = {
        {{"cmd", 1}},
        {{"cmd", 3}, {"data", true}},
        {{"cmd", 4}, {"data", 2}},
        {{"cmd", 5}, {"data", QJsonObject{{"region_id", "r1"}, {"ip", "127.0.0.1"}}}},
        {{"cmd", 6}, {"data", 1}},
        {{"cmd", 7}},
        {{"cmd", 8}, {"data", "--launch x"}},
    };
    int n = 0;
    for (const QJsonObject& command : commands) {
        const QByteArray json = QJsonDocument(command).toJson(QJsonDocument::Compact);
        std::string error;
        lines += AesHelper::encryptBytes(json, Config::debugToolKey().toUtf8(), &error).toBase64() + "\n";
        writeSeed("debug_channel", "command-" + std::to_string(++n), QByteArray(1, '\0') + json);
    }
    writeSeed("debug_channel", "lines", lines);
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
    qputenv("TMPDIR", home.path().toUtf8());
    QCoreApplication::setApplicationName(QString::fromLatin1(Config::APPLICATION_NAME));
    QCoreApplication app(argc, argv);
    recordServiceReplies();
    recordAccountPages();
    recordWebMessages();
    recordPayment();
    recordSignInSteps();
    recordSdkNotices();
    recordClientFiles();
    std::printf("seeds written\n");
    return 0;
}
