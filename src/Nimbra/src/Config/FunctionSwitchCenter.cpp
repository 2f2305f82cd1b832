/*
 * Fetches per-function shield rules, keeps them in an enciphered cache file and answers whether a
 * function id is enabled. A reply travels from requestFunctionShield() through onFinished() and
 * onShieldReply() to saveCache() and applyRules(), which fills shieldMap; loadLocal() fills the
 * same map from the cache. The mutex covers the map and the cache file, and is taken by the entry
 * points, not by the helpers. A non-null request pointer marks a fetch in flight, so release() has
 * to run before another can start.
 */
#include "Config/FunctionSwitchCenter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

#include "Apis/Gamer/GetFunctionShieldNew.h"

#include "Config/ConfigHeader.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "System/AesHelper.h"
#include "Utils/CacheFile.h"
#include "Utils/PathHelper.h"

namespace {

// Passed as the type of KibanaWorker::OnFunctionShied(), which turns these numbers into action
// names, so both sides must keep the same values.
enum ShieldAction { RequestStart = 1, Failure = 2, Success = 4 };

}  // namespace

// Maps the switch names of the rules to the ids given to isFunctionEnabled(). A name without an
// entry here is skipped by applyRules(), so a new switch has no effect until it is added.
FunctionSwitchCenter::FunctionSwitchCenter(QObject* parent)
    : QObject(parent),
      switchTable({{"nq.key_function_charge", 1},
                   {"nq.key_function_announcement", 2},
                   {"nq.key_function_feedback", 3},
                   {"nq.key_function_consume_record", 4},
                   {"nq.key_function_account_setting", 5},
                   {"nq.key_function_free_time_consume_record", 6},
                   {"nq.key_function_play_card", 7},
                   {"nq.key_ingame_payment", 8},
                   {"nq.key_ingame_get_product_list", 9},
                   {"nq.key_function_select_node", 10},
                   {"nq.key_function_controller", 11},
                   {"nq.key_function_video_mode", 12},
                   {"nq.key_function_hover_board_guide", 13},
                   {"nq.key_function_resolution_recommend", 14},
                   {"nq.key_function_check_game_environment", 15}}) {}

FunctionSwitchCenter::~FunctionSwitchCenter() = default;

void FunctionSwitchCenter::requestFunctionShield(QSharedPointer<Apis::Gamer::GetFunctionShieldNew> fresh) {
    if (request) {
        return;
    }
    request = fresh ? fresh : QSharedPointer<Apis::Gamer::GetFunctionShieldNew>::create();
    // Connected before the request is sent, so that a finish cannot be missed.
    connect(request.data(), &Apis::Gamer::GetFunctionShieldNew::finished, this,
            &FunctionSwitchCenter::onFinished);
    request->req.set_client_type(3);
    request->req.set_nq_game_biz(Config::GAME_BIZ);
    if (!request->request()) {
        LOG_ERROR("Send request failed.");
        // Released before the signal, so a slot of RulesUpdated can start a new fetch at once
        // instead of finding the old one in flight.
        release();
        emit RulesUpdated(false);
        return;
    }
    KibanaWorker::OnFunctionShied(RequestStart, request->api->url());
}

// The reply and the URL are both read from the request, so release() must come after them. The
// signal goes last, when the new rules are in force and a new fetch is possible.
void FunctionSwitchCenter::onFinished(bool isSuccess) {
    if (isSuccess) {
        onShieldReply();
    }
    KibanaWorker::OnFunctionShied(isSuccess ? Success : Failure, request->api->url());
    release();
    emit RulesUpdated(isSuccess);
}

void FunctionSwitchCenter::release() {
    // The request may be the sender of the signal being handled: it goes once that is over.
    QSharedPointer<Apis::Gamer::GetFunctionShieldNew> done = std::move(request);
    // Without this, a further signal from the old request would reach onFinished() while the
    // request pointer is null.
    disconnect(done.data(), nullptr, this, nullptr);
    // The lambda's copy of the pointer keeps the request alive until the event loop has run the
    // call and destroyed it.
    QMetaObject::invokeMethod(
        this, [done] {}, Qt::QueuedConnection);
}

void FunctionSwitchCenter::onShieldReply() {
    Rules rules;
    const auto& config = request->resp.config();
    for (auto it = config.begin(); it != config.end(); ++it) {
        QStringList versions;
        for (const std::string& version : it->second.versions()) {
            versions << QString::fromStdString(version);
        }
        rules.insert(QString::fromStdString(it->first), versions);
    }
    // Taken once the reply is converted, then held over both the file write and the map change, so
    // readers never see a half-filled map. QMutex is not recursive by default: saveCache() and
    // applyRules() must not lock it again.
    QMutexLocker lock(&mutex);
    // Rules that could not be cached are not applied; the previous ones stay in force.
    if (saveCache(rules)) {
        applyRules(rules);
    }
}

bool FunctionSwitchCenter::isFunctionEnabled(int id) {
    QMutexLocker lock(&mutex);
    // An id without a rule counts as not shielded, so before any rules are loaded each function is
    // enabled.
    const bool shielded = shieldMap.value(id, false);
    LOG_DEBUG("Function: {}, enabled: {}.", id, shielded ? 0 : 1);
    return !shielded;
}

void FunctionSwitchCenter::loadLocal() {
    // With no cache file the map is left as it is, rather than cleared.
    if (QFile::exists(cacheFilePath())) {
        QMutexLocker lock(&mutex);
        Rules rules;
        if (readCache(rules)) {
            applyRules(rules);
        }
    }
}

QString FunctionSwitchCenter::cacheFilePath() const {
    return QStringLiteral("%1/%2").arg(PathHelper::configDir(),
                                       QLatin1String(Config::FUNCTION_SHIELD_CACHE_FILE));
}

// Writes one JSON object with a version array per switch, such as {"nq.key_function_charge":
// ["1.0", "1.1"]}. The caller holds the mutex.
bool FunctionSwitchCenter::saveCache(const Rules& rules) {
    QJsonObject object;
    for (auto it = rules.constBegin(); it != rules.constEnd(); ++it) {
        object.insert(it.key(), QJsonArray::fromStringList(it.value()));
    }
    // Enciphered before the file is touched, so a cipher failure leaves the old cache in place.
    const QString cipher =
        AesHelper::encrypt(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)),
                           Config::functionShieldCacheKey());
    if (cipher.isEmpty()) {
        LOG_WARN("FunctionShield config cache failed, because encrypted failed.");
        return false;
    }
    if (!CacheFile::write(cacheFilePath(), cipher.toUtf8())) {
        LOG_WARN("FunctionShield config cache failed, because local cache file open error.");
        return false;
    }
    return true;
}

bool FunctionSwitchCenter::readCache(Rules& rules) {
    QFile file(cacheFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_WARN("Local function shiled local config file failed, because open file error.");
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    const QJsonDocument document =
        QJsonDocument::fromJson(AesHelper::decrypt(text, Config::functionShieldCacheKey()).toUtf8());
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        rules.insert(it.key(), it.value().toVariant().toStringList());
    }
    return true;
}

// Replaces the whole map, so a switch missing from the new rules becomes enabled again. The caller
// holds the mutex.
void FunctionSwitchCenter::applyRules(const Rules& rules) {
    shieldMap.clear();
    const QString version = QLatin1String(Config::APP_VERSION);
    for (auto it = rules.constBegin(); it != rules.constEnd(); ++it) {
        const auto id = switchTable.constFind(it.key());
        if (id == switchTable.constEnd()) {
            continue;
        }
        // Whole strings are compared: for a client at "1.2", the list ["1.2", "1.3"] shields the
        // function, while ["1.2.0"] or an empty list does not.
        const bool shielded = it.value().contains(version);
        LOG_DEBUG("Function shield: {}->{}.", it.key(), shielded ? 1 : 0);
        shieldMap.insert(id.value(), shielded);
    }
}
