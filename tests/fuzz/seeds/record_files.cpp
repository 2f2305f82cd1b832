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
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <google/protobuf/descriptor.h>

#include "Config/ConfigCenter.h"
#include "Config/ConfigHeader.h"
#include "Config/PackageInfoCenter.h"
#include "DataBase/BadNetworkDataBase.h"
#include "System/AesHelper.h"
#include "Utils/PathHelper.h"
#include "localbox/LocalBoxCenter.h"
#include "localtext/LocalTextCenter.h"
#include "service_sim.h"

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

// Every area's default reply, as the simulator sends it, with the reply type named on the first line.
void recordServiceReplies() {
    ServiceSim::Registry registry;
    for (const ServiceSim::Area& area : ServiceSim::areas()) {
        area.setup(registry, ServiceSim::AreaContext{});
    }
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
    ServiceSim::Registry configured;
    for (const ServiceSim::Area& area : ServiceSim::areas()) {
        if (area.name == "config") {
            area.setup(configured, config);
        }
    }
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
        writeSeed("debug_channel", "command-" + std::to_string(++n), "\x00" + json);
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
    recordClientFiles();
    std::printf("seeds written\n");
    return 0;
}
