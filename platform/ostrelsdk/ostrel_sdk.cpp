#include "ostrelsdk/ostrel_sdk.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace ostrel_sdk {
namespace {

constexpr int kRetOk = 0;
constexpr int kRetNotShown = 1;
constexpr int kRetInvalidParam = -2001;
constexpr int kRetUnknownCommand = -2002;

std::string answer(int ret, const QJsonValue& data) {
    QJsonObject object;
    object.insert(QStringLiteral("ret"), ret);
    object.insert(QStringLiteral("data"), data);
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

QString text(const char* utf8) {
    return QString::fromUtf8(utf8 != nullptr ? utf8 : "");
}

// Runs tasks in order on one thread of its own; pending tasks are dropped when it stops.
class Worker {
public:
    Worker() : thread_([this] { run(); }) {}
    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            tasks_.clear();
        }
        wake_.notify_all();
        if (std::this_thread::get_id() == thread_.get_id()) {
            thread_.detach();  // released from one of its own callbacks
        } else {
            thread_.join();
        }
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void post(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                return;
            }
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                if (stopping_) {
                    return;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            try {
                task();
            } catch (...) {
                // A throwing callback must not end the SDK's thread.
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

class TelemetryPlugin final : public ITelemetryPlugin {
public:
    void setReportDirectory(const char* dir, const char*, const char*) override {
        std::lock_guard<std::mutex> lock(mutex_);
        directory_ = text(dir);
    }
    void startKibanaReport(const char* param) override { setStarted(&kibana_, param, true); }
    void stopKibanaReport(const char* param) override { setStarted(&kibana_, param, false); }
    void kibanaReport(const char* event, const char* json, const char*, bool) override {
        append(kibana_, "telemetry-kibana.jsonl", event, json);
    }
    void startLogReport(const char* param) override { setStarted(&log_, param, true); }
    void stopLogReport(const char* param) override { setStarted(&log_, param, false); }
    void logReport(const char* event, const char* json, const char*, bool) override {
        append(log_, "telemetry-log.jsonl", event, json);
    }

private:
    struct Channel {
        bool started = false;
        QString endpoint;
    };

    void setStarted(Channel* channel, const char* param, bool started) {
        std::lock_guard<std::mutex> lock(mutex_);
        channel->started = started;
        channel->endpoint = text(param);
    }

    // One JSON line per record in the report folder, kept while the channel is started.
    void append(const Channel& channel, const char* fileName, const char* event, const char* json) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!channel.started || directory_.isEmpty()) {
            return;
        }
        QJsonObject record;
        record.insert(QStringLiteral("event"), text(event));
        record.insert(QStringLiteral("endpoint"), channel.endpoint);
        const QJsonDocument body = QJsonDocument::fromJson(text(json).toUtf8());
        if (body.isObject()) {
            record.insert(QStringLiteral("data"), body.object());
        } else {
            record.insert(QStringLiteral("data"), text(json));
        }
        QDir().mkpath(directory_);
        QFile file(directory_ + QLatin1Char('/') + QLatin1String(fileName));
        if (file.open(QIODevice::Append)) {
            file.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
        }
    }

    std::mutex mutex_;
    QString directory_;
    Channel kibana_;
    Channel log_;
};

class OstrelSDK final : public IOstrelSDK {
public:
    // Nothing here depends on the folders and names the client gives.
    void init(const char*, const char*, const char*, const char*, int) override {}

    void initialize(Callback callback) override {
        worker_.post([callback = std::move(callback)] {
            if (callback) {
                callback(answer(kRetOk, QStringLiteral("initialized")).c_str());
            }
        });
    }

    const char* call(const char* name, const char* param) override {
        const std::string result = execute(text(name), text(param));
        char* copy = static_cast<char*>(std::malloc(result.size() + 1));
        if (copy != nullptr) {
            std::memcpy(copy, result.c_str(), result.size() + 1);
        }
        return copy;
    }

    void freeResult(const char* result) override { std::free(const_cast<char*>(result)); }

    void invoke(const char* name, const char* param, Callback callback) override {
        worker_.post([name = text(name), param = text(param), callback = std::move(callback)] {
            const std::string result = execute(name, param);
            if (callback) {
                callback(result.c_str());
            }
        });
    }

    IOstrelSDKInternalPlugin* plugin(const char* guid) override {
        if (guid != nullptr && std::strcmp(guid, kTelemetryPluginGuid) == 0) {
            return &telemetry_;
        }
        return nullptr;
    }

    // Kept for the flows that notify; none of the commands here does yet.
    void setNotificationCallback(Callback callback) override {
        std::lock_guard<std::mutex> lock(notificationMutex_);
        notification_ = std::move(callback);
    }

private:
    // Settings are answered with what was given and not kept: nothing here depends on them.
    static std::string execute(const QString& name, const QString& param) {
        if (name == QLatin1String("all_set_device_id") || name == QLatin1String("all_set_language")) {
            return answer(kRetOk, param);
        }
        if (name == QLatin1String("all_set_env_and_gamebiz")) {
            return setEnvironment(param);
        }
        if (name == QLatin1String("login_login")) {
            // No sign-in pages here: the one account of this SDK signs in at once.
            return answer(kRetOk, standInAccount());
        }
        if (name == QLatin1String("launch_show_user_agreement_with_parameters")) {
            // The agreement page is a UI the client registers; without one there is nothing to show.
            return answer(kRetNotShown, QStringLiteral("user agreement not shown"));
        }
        return answer(kRetUnknownCommand, QStringLiteral("unknown command: %1").arg(name));
    }

    static QJsonObject standInAccount() {
        return QJsonObject{{QStringLiteral("app_id"), QStringLiteral("4")},
                           {QStringLiteral("channel_id"), QStringLiteral("1")},
                           {QStringLiteral("combo_token"), QStringLiteral("stand-in-combo-token")},
                           {QStringLiteral("open_id"), QStringLiteral("10000001")},
                           {QStringLiteral("account_type"), 1}};
    }

    static std::string setEnvironment(const QString& param) {
        const QJsonObject object = QJsonDocument::fromJson(param.toUtf8()).object();
        const QJsonValue env = object.value(QStringLiteral("env"));
        const QJsonValue gameBiz = object.value(QStringLiteral("game_biz"));
        bool numeric = false;
        env.toString().toInt(&numeric, 10);
        if (!env.isString() || !numeric || !gameBiz.isString() || gameBiz.toString().isEmpty()) {
            return answer(kRetInvalidParam, QStringLiteral("invalid parameter"));
        }
        QJsonObject data;
        data.insert(QStringLiteral("env"), env);
        data.insert(QStringLiteral("game_biz"), gameBiz);
        return answer(kRetOk, data);
    }

    TelemetryPlugin telemetry_;
    std::mutex notificationMutex_;
    Callback notification_;
    // Last member: its thread stops before the plugin goes away.
    Worker worker_;
};

}  // namespace
}  // namespace ostrel_sdk

extern "C" int GetClassObject(const char* guid, void** out) {
    if (out == nullptr) {
        return -1;
    }
    *out = nullptr;
    if (guid == nullptr || std::strcmp(guid, ostrel_sdk::kSdkClassGuid) != 0) {
        return -1;
    }
    try {
        *out = static_cast<ostrel_sdk::IOstrelSDK*>(new ostrel_sdk::OstrelSDK());
    } catch (...) {
        return -1;
    }
    return 0;
}
