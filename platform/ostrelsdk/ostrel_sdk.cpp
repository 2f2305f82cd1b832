#include "ostrelsdk/ostrel_sdk.h"

#include "ostrelsdk/game_commands.h"

#include "common/time.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QJsonArray>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <httplib.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <string>
#include <thread>

namespace ostrel_sdk {
namespace {

constexpr int kRetOk = 0;
constexpr int kRetNotShown = 1;
constexpr int kRetRefused = -1;
constexpr int kRetNoInterface = -2;
constexpr int kRetInvalidParam = -2001;
constexpr int kRetUnknownCommand = -2002;
constexpr int kRetClosed = -2;
constexpr int kRetNoLoginInterface = -3001;
constexpr int kRetInvalidAmount = -107;
constexpr int kRetPayCancelled = -108;
constexpr char kCreateOrderPath[] = "bz6w_nq_cn/cloud-order/api/createOrder";
constexpr char kCheckOrderPath[] = "bz6w_nq_cn/zpk/Pennoc/Pennoc/checkOrder";
constexpr int kAccountLoginMode = 3;
constexpr std::chrono::milliseconds kNoticeShownFor{100};
constexpr int kReceivedCommandsKept = 1000;

const char kAgreementFirst[] = "请先阅读并同意用户协议和隐私政策";
const char kNetworkFailure[] = "网络异常，请稍后重试";
const char kLoginSucceeded[] = "登录成功";
const char kLoginStepUnavailable[] = "登录失败，请稍后重试";
const char kDeviceCodeTo[] = "验证码将发送至手机";
const char kMailCodeTo[] = "验证码将发送至邮箱";
const char kCaptchaFailed[] = "验证失败，请重试";

std::string answer(int ret, const QJsonValue& data) {
    QJsonObject object;
    object.insert(QStringLiteral("ret"), ret);
    object.insert(QStringLiteral("data"), data);
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

QString text(const char* utf8) {
    return QString::fromUtf8(utf8 != nullptr ? utf8 : "");
}

// Runs tasks in order on one thread of its own; pending tasks are dropped when it stops. Delays
// are kept on the process's time source of its start, so a test's manual clock drives them.
class Worker {
public:
    Worker() : clock_(common::timeSource()) {
        if (clock_->manual()) {
            waker_ = clock_->addWaker([this] {
                std::lock_guard<std::mutex> lock(mutex_);
                wake_.notify_all();
            });
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Worker() {
        stop();
        if (waker_ != 0) {
            clock_->removeWaker(waker_);
        }
    }
    // Drops what is pending and ends the thread; later posts are ignored.
    void stop() {
        if (!thread_.joinable()) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            tasks_.clear();
            delayed_.clear();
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

    // Runs after every task posted before it and every delayed task already due.
    void post(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                return;
            }
            promoteDue();
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }
    // Runs the task once the delay has passed, after the tasks posted before it is due.
    void postAfter(std::chrono::milliseconds delay, std::function<void()> task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                return;
            }
            const int64_t due = clock_->nowNs() + std::chrono::nanoseconds(delay).count();
            delayed_.emplace(due, std::move(task));
        }
        wake_.notify_one();
    }

private:
    // Under the lock: the delayed tasks now due join the queue in the order they fall due.
    void promoteDue() {
        const int64_t now = clock_->nowNs();
        while (!delayed_.empty() && delayed_.begin()->first <= now) {
            tasks_.push_back(std::move(delayed_.begin()->second));
            delayed_.erase(delayed_.begin());
        }
    }

    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                for (;;) {
                    if (stopping_) {
                        return;
                    }
                    promoteDue();
                    if (!tasks_.empty()) {
                        break;
                    }
                    if (delayed_.empty() || clock_->manual()) {
                        wake_.wait(lock);
                    } else {
                        wake_.wait_for(lock, std::chrono::nanoseconds(delayed_.begin()->first - clock_->nowNs()));
                    }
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

    const std::shared_ptr<common::TimeSource> clock_;
    uint64_t waker_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::multimap<int64_t, std::function<void()>> delayed_;  // by due time on clock_
    bool stopping_ = false;
    std::thread thread_;
};

class TelemetryPlugin final : public ITelemetryPlugin {
public:
    void unusedEntry() override {}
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

// The UI texts the client's pages read, by id; other ids have none.
const std::map<int, const char*>& uiTexts() {
    static const std::map<int, const char*> texts = {
        {3, "验证"},
        {37, "二维码加载失败，请刷新重试"},
        {65, "输入短信验证码"},
        {67, "获取验证码"},
        {68, "输入邮箱验证码"},
        {74, "重新获取"},
        {97, "登录新设备需要完成安全验证。"},
        {119, "支付"},
        {120, "支付渠道一"},
        {129, "支付成功"},
        {133, "支付渠道二"},
        {148, "绑定"},
        {153, "根据《关于防止未成年人沉迷网络游戏的通知》，游戏用户需要使用有效身份证件进行实名认证。"},
        {159, "拒绝"},
        {171, "验证码已发送至邮箱%s"},
        {178, "《隐私政策》"},
        {179, "《用户协议》"},
        {183, "支付完成后，商品将在游戏内发放"},
        {205, "用户协议和隐私政策提示"},
        {206, "用户协议和隐私政策更新提示"},
        {222, "接受"},
        {226, "确定"},
        {231, "其他验证方式"},
        {242, "您上次提供的证件信息有误，请重新填写。"},
        {243, "安全验证"},
        {244, "使用邮箱验证"},
        {245, "使用手机验证"},
        {251, "验证邮箱"},
        {253, "进入游戏前请先绑定手机"},
        {276, "《儿童隐私保护声明》"},
        {280, "《第三方信息共享清单》"},
        {281, "欢迎来到云·Veyra！我们将通过%s、%s、%s和%s帮助您了解我们收集、使用和保护个人信息的方式。"
              "点击“接受”即表示您已阅读并同意上述协议。"},
        {283, "确定要退出当前账号吗？"},
        {285, "请使用支付渠道一扫码支付"},
        {286, "请使用支付渠道二扫码支付"},
    };
    return texts;
}

// Copies handed out by the SDK; only a copy it gave out is taken back.
class HandedTexts {
public:
    char* give(const std::string& text) {
        char* copy = static_cast<char*>(std::malloc(text.size() + 1));
        if (copy == nullptr) {
            return nullptr;
        }
        std::memcpy(copy, text.c_str(), text.size() + 1);
        std::lock_guard<std::mutex> lock(mutex_);
        given_.insert(copy);
        return copy;
    }
    void takeBack(const void* text) {
        if (text == nullptr) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (given_.erase(text) == 0) {
                return;
            }
        }
        std::free(const_cast<void*>(text));
    }
    ~HandedTexts() {
        for (const void* text : given_) {
            std::free(const_cast<void*>(text));
        }
    }

private:
    std::mutex mutex_;
    std::set<const void*> given_;
};

class TextSource final : public IOstrelSDKUIContext {
public:
    explicit TextSource(HandedTexts* texts) : texts_(texts) {}
    const char* text(const int& id) override {
        const auto found = uiTexts().find(id);
        return found == uiTexts().end() ? nullptr : texts_->give(found->second);
    }
    void reserved() override {}
    void releaseText(const char* text) override { texts_->takeBack(text); }

private:
    HandedTexts* texts_;
};

// What the SDK keeps between runs, under its config folder: never a password or a token.
class Store {
public:
    void open(const QString& configDir) {
        std::lock_guard<std::mutex> lock(mutex_);
        path_ = configDir.isEmpty() ? QString() : QDir(configDir).filePath(QStringLiteral("ostrel_sdk_store.json"));
        QFile file(path_);
        if (!path_.isEmpty() && file.open(QIODevice::ReadOnly)) {
            data_ = QJsonDocument::fromJson(file.readAll()).object();
        }
    }
    bool agreementAccepted() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return data_.value(QStringLiteral("agreement_accepted")).toBool();
    }
    void setAgreementAccepted() {
        std::lock_guard<std::mutex> lock(mutex_);
        data_.insert(QStringLiteral("agreement_accepted"), true);
        save();
    }
    // The account name the player signed in with last; empty before the first sign-in.
    QString lastAccount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return data_.value(QStringLiteral("last_account")).toString();
    }
    // Whether the player has ticked the agreement box when signing in with this account before.
    bool accountAgreed(const QString& account) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return data_.value(QStringLiteral("agreed_accounts")).toArray().contains(account);
    }
    void rememberSignIn(const QString& account) {
        std::lock_guard<std::mutex> lock(mutex_);
        data_.insert(QStringLiteral("last_account"), account);
        QJsonArray agreed = data_.value(QStringLiteral("agreed_accounts")).toArray();
        if (!agreed.contains(account)) {
            agreed.append(account);
        }
        data_.insert(QStringLiteral("agreed_accounts"), agreed);
        save();
    }

private:
    void save() {
        if (path_.isEmpty()) {
            return;
        }
        QDir().mkpath(QFileInfo(path_).absolutePath());
        QSaveFile file(path_);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QJsonDocument(data_).toJson(QJsonDocument::Compact));
            file.commit();
        }
    }

    mutable std::mutex mutex_;
    QString path_;
    QJsonObject data_;
};

struct DeploymentSettings {
    QString host;
    QString appKey;
    int qrPollMs = 2000;
    int orderPollMs = 1000;
};

// [account_sdk] of NIMBRA_DEPLOYMENT, else of deployment.ini in the application folder.
DeploymentSettings readDeployment(const QString& appDir) {
    const QString fromEnv = qEnvironmentVariable("NIMBRA_DEPLOYMENT");
    const QString path = !fromEnv.isEmpty()   ? fromEnv
                         : appDir.isEmpty() ? QString()
                                            : QDir(appDir).filePath(QStringLiteral("deployment.ini"));
    DeploymentSettings settings;
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        return settings;
    }
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("account_sdk"));
    settings.host = ini.value(QStringLiteral("HOST")).toString();
    settings.appKey = ini.value(QStringLiteral("APP_KEY")).toString();
    bool numeric = false;
    const int pollMs = ini.value(QStringLiteral("QR_POLL_MS")).toString().toInt(&numeric);
    if (numeric && pollMs > 0) {
        settings.qrPollMs = pollMs;
    }
    const int orderPollMs = ini.value(QStringLiteral("ORDER_POLL_MS")).toString().toInt(&numeric);
    if (numeric && orderPollMs > 0) {
        settings.orderPollMs = orderPollMs;
    }
    return settings;
}

// The deployment host's URL of a path below it; invalid unless the host is http(s) with a name.
QUrl belowHost(const QString& host, const QString& path) {
    const QUrl base(host);
    if (!base.isValid() || (base.scheme() != QLatin1String("http") && base.scheme() != QLatin1String("https")) ||
        base.host().isEmpty()) {
        return QUrl();
    }
    QString basePath = base.path();
    if (!basePath.endsWith(QLatin1Char('/'))) {
        basePath += QLatin1Char('/');
    }
    QUrl url = base;
    url.setPath(basePath + path);
    url.setQuery(QString());
    return url;
}

// One answer of the account service; not reached when no envelope came back.
struct ServiceAnswer {
    bool reached = false;
    int retcode = 0;
    QString message;
    QJsonObject data;
};

// POST of a JSON body to a plain-http URL, on the calling thread; not reached for any other URL.
ServiceAnswer postJson(const QUrl& url, const QJsonObject& body) {
    ServiceAnswer outcome;
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty()) {
        return outcome;
    }
    httplib::Client client(url.host().toStdString(), url.port(80));
    client.set_connection_timeout(3, 0);
    client.set_read_timeout(10, 0);
    client.set_write_timeout(10, 0);
    QString target = url.path(QUrl::FullyEncoded);
    if (url.hasQuery()) {
        target += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    }
    const httplib::Result result =
        client.Post(target.toStdString(),
                    QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    if (!result || result->status != 200) {
        return outcome;
    }
    const QJsonDocument reply = QJsonDocument::fromJson(QByteArray::fromStdString(result->body));
    if (!reply.isObject() || !reply.object().value(QStringLiteral("retcode")).isDouble()) {
        return outcome;
    }
    const QJsonObject envelope = reply.object();
    outcome.reached = true;
    outcome.retcode = envelope.value(QStringLiteral("retcode")).toInt();
    outcome.message = envelope.value(QStringLiteral("message")).toString();
    outcome.data = envelope.value(QStringLiteral("data")).toObject();
    return outcome;
}

// POST account/sdk/api/<call> below the deployment's host, on the calling thread.
ServiceAnswer postAccount(const QString& host, const char* call, const QJsonObject& body) {
    return postJson(belowHost(host, QStringLiteral("account/sdk/api/") + QLatin1String(call)), body);
}

// Only letters, digits, '-' and '_' of a service text go into a script.
QString scriptSafe(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_')) {
            out += c;
        }
    }
    return out;
}

// The message for the player when a call did not succeed.
QString failureMessage(const ServiceAnswer& answer) {
    return answer.reached && !answer.message.isEmpty() ? answer.message : QString::fromUtf8(kNetworkFailure);
}

bool succeeded(const ServiceAnswer& answer) {
    return answer.reached && answer.retcode == 0;
}

// A sign-in answer of the account service: the sign-in object, or a further step it asks for.
struct SignInOutcome {
    bool succeeded = false;
    QJsonObject account;  // the sign-in object handed to the client
    QString next;         // a further step the service asks for
    QString ticket;
    QString phoneMask;
    QString mailMask;
    QString challenge;    // of a captcha the service asks for
    QString message;      // for the player when it failed
};

SignInOutcome signInOutcome(const ServiceAnswer& answer) {
    SignInOutcome outcome;
    if (!succeeded(answer)) {
        outcome.message = failureMessage(answer);
        return outcome;
    }
    const QJsonObject& data = answer.data;
    outcome.next = data.value(QStringLiteral("next")).toString();
    outcome.ticket = data.value(QStringLiteral("ticket")).toString();
    outcome.phoneMask = data.value(QStringLiteral("phone_mask")).toString();
    outcome.mailMask = data.value(QStringLiteral("mail_mask")).toString();
    outcome.challenge = data.value(QStringLiteral("challenge")).toString();
    outcome.account = data.value(QStringLiteral("account")).toObject();
    outcome.succeeded = !outcome.account.isEmpty() || !outcome.next.isEmpty();
    if (!outcome.succeeded) {
        outcome.message = QString::fromUtf8(kNetworkFailure);
    }
    return outcome;
}

class OstrelSDK final : public IOstrelSDK {
public:
    ~OstrelSDK() override { worker_->stop(); }

    void init(const char* appDir, const char*, const char*, const char* configDir, int) override {
        store_.open(text(configDir));
        const DeploymentSettings settings = readDeployment(text(appDir));
        std::lock_guard<std::mutex> lock(stateMutex_);
        deployment_ = settings;
    }

    void initialize(Callback callback) override {
        worker_->post([callback = std::move(callback)] {
            if (callback) {
                callback(answer(kRetOk, QStringLiteral("initialized")).c_str());
            }
        });
    }

    const char* call(const char* name, const char* param) override {
        return handed_.give(callAnswer(text(name), text(param)));
    }

    void freeResult(const char* result) override { handed_.takeBack(result); }

    void invoke(const char* name, const char* param, Callback callback) override {
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            if (received_.size() >= kReceivedCommandsKept) {
                received_.removeFirst();
            }
            received_.append(
                QJsonObject{{QStringLiteral("name"), text(name)}, {QStringLiteral("param"), text(param)}});
        }
        worker_->post(
            [this, name = text(name), param = text(param), callback = std::move(callback)]() mutable {
                execute(name, param, std::move(callback));
            });
    }

    bool registerInterface(const char* guid, IOstrelSDKUIBase* ui) override {
        if (guid == nullptr || ui == nullptr) {
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            interfaces_[guid] = ui;
        }
        worker_->post([this, ui] { ui->setContext(&textSource_); });
        return true;
    }

    void setNotificationCallback(Callback callback) override {
        std::lock_guard<std::mutex> lock(stateMutex_);
        notification_ = std::move(callback);
    }

    void reserved() override {}

    // Answers at once; the web view's message follows on the SDK's thread.
    void* invokeWebView(const char* name, const char* param, Callback) override {
        const std::string function = name != nullptr ? name : "";
        const std::string text = param != nullptr ? param : "";
        worker_->post([this, function, text] { raiseWebViewEvent(function, text); });
        return handed_.give(game::webViewAnswer());
    }
    void freeWebViewResult(void* result) override { handed_.takeBack(result); }
    void setWebViewCallback(TwoTextCallback callback) override {
        std::lock_guard<std::mutex> lock(stateMutex_);
        webViewCallback_ = std::move(callback);
    }
    void setGameWindowHandle(NativeWindowHandle handle) override { gameWindow_.store(handle); }

    IOstrelSDKInternalPlugin* plugin(const char* guid) override {
        if (guid != nullptr && std::strcmp(guid, kTelemetryPluginGuid) == 0) {
            return &telemetry_;
        }
        return nullptr;
    }

private:
    template <typename Interface>
    Interface* ui(const char* guid) {
        std::lock_guard<std::mutex> lock(stateMutex_);
        const auto found = interfaces_.find(guid);
        return found == interfaces_.end() ? nullptr : dynamic_cast<Interface*>(found->second);
    }

    std::string callAnswer(const QString& name, const QString& param) {
        game::Answer game;
        if (game::answer(name, param, &game)) {
            if (!game.notification.empty()) {
                worker_->post([this, text = game.notification] { notify(text); });
            }
            return game.text;
        }
        if (name == QLatin1String("login_pay")) {
            // A payment waits for the player: only the asynchronous command can answer it.
            const std::string refused = payParamsRefusal(param);
            return !refused.empty()
                       ? refused
                       : answer(kRetUnknownCommand, QStringLiteral("login_pay answers through invoke only"));
        }
        if (name == QLatin1String(kReceivedCommandsCall)) {
            std::lock_guard<std::mutex> lock(stateMutex_);
            return answer(kRetOk, received_);
        }
        if (name == QLatin1String("info_get_app_key")) {
            std::lock_guard<std::mutex> lock(stateMutex_);
            return deployment_.appKey.toStdString();
        }
        if (name == QLatin1String("all_set_device_id")) {
            std::lock_guard<std::mutex> lock(stateMutex_);
            deviceId_ = param;
        }
        return settingAnswer(name, param);
    }

    // The settings are answered with what was given and not kept: nothing here depends on them.
    static std::string settingAnswer(const QString& name, const QString& param) {
        if (name == QLatin1String("all_set_device_id") || name == QLatin1String("all_set_language")) {
            return answer(kRetOk, param);
        }
        if (name == QLatin1String("all_set_env_and_gamebiz")) {
            return setEnvironment(param);
        }
        return answer(kRetUnknownCommand, QStringLiteral("unknown command: %1").arg(name));
    }

    // On the worker thread.
    void notify(const std::string& text) {
        Callback callback;
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            callback = notification_;
        }
        if (callback) {
            callback(text.c_str());
        }
    }
    void raiseWebViewEvent(const std::string& function, const std::string& param) {
        TwoTextCallback callback;
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            callback = webViewCallback_;
        }
        if (callback) {
            callback(game::webViewEvent(function).c_str(), param.c_str());
        }
    }
    // The in-game SDK's commands; on the worker thread.
    bool executeGameCommand(const QString& name, const QString& param, const Callback& callback) {
        game::Answer game;
        if (!game::answer(name, param, &game)) {
            return false;
        }
        reply(callback, game.text);
        if (!game.notification.empty()) {
            notify(game.notification);
        }
        return true;
    }

    // On the worker thread.
    void execute(const QString& name, const QString& param, Callback callback) {
        if (executeGameCommand(name, param, callback)) {
            return;
        }
        // Without a web view to show them in, the pages answer as if the player had seen them.
        const bool webView = ui<IOstrelSDKWebViewBridge>(guid::kWebViewBridge) != nullptr;
        if (!webView && isPageCommand(name)) {
            reply(callback, answer(kRetOk, name));
            return;
        }
        if (!webView && name == QLatin1String("notice_show_custom_notice")) {
            showNotice(std::move(callback));
            return;
        }
        if (name == QLatin1String("launch_show_user_agreement_with_parameters")) {
            showAgreement(std::move(callback));
            return;
        }
        if (name == QLatin1String("login_login")) {
            showAccountLogin(std::move(callback));
            return;
        }
        if (name == QLatin1String("login_pay")) {
            startPayment(param, std::move(callback));
            return;
        }
        if (webPages().count(name.toStdString()) != 0) {
            showWebPage(webPages().at(name.toStdString()), false, std::move(callback), true);
            return;
        }
        if (name == QLatin1String("notice_show_custom_notice")) {
            showWebPage(QStringLiteral("notice.html?sdk_screen_transparent=true"), true, std::move(callback), false);
            return;
        }
        if (name == QLatin1String("login_logout")) {
            showLogoutTips(std::move(callback));
            return;
        }
        if (name == QLatin1String("login_logout_without_confirm")) {
            signedIn_ = QJsonObject();
            reply(callback, answer(kRetOk, QStringLiteral("logged out")));
            return;
        }
        if (name == QLatin1String("all_set_device_id")) {
            std::lock_guard<std::mutex> lock(stateMutex_);
            deviceId_ = param;
        }
        reply(callback, settingAnswer(name, param));
    }

    // The documents' pages and the user centre, which the SDK shows in its web view.
    static bool isPageCommand(const QString& name) {
        return name == QLatin1String("web_show_user_agreement") ||
               name == QLatin1String("web_show_privacy_protocol") ||
               name == QLatin1String("web_show_minors_privacy_protocol") ||
               name == QLatin1String("login_open_user_center");
    }

    // With no web view, the notice is closed a moment after it opened.
    void showNotice(Callback callback) {
        worker_->postAfter(kNoticeShownFor,
                           [callback = std::move(callback)] { reply(callback, R"({"path":"close"})"); });
    }

    // Wraps a step so that it runs on this SDK's worker, and not at all once the SDK is gone.
    template <typename Step>
    auto onWorker(Step step) {
        const std::weak_ptr<Worker> worker = worker_;
        return [worker, step](auto... arguments) {
            if (const std::shared_ptr<Worker> live = worker.lock()) {
                live->post([step, arguments...] { step(arguments...); });
            }
        };
    }

    // The password page; the answer waits for the player. A later "login_login" takes over the page.
    void showAccountLogin(Callback callback) {
        if (ui<IOstrelSDKAccountLoginDialogBase>(guid::kAccountLogin) == nullptr) {
            reply(callback, answer(kRetNoLoginInterface, QStringLiteral("no account login interface")));
            return;
        }
        if (login_.pending) {
            reply(login_.pending, answer(kRetClosed, QStringLiteral("login replaced")));
        }
        login_ = LoginState();
        login_.pending = std::move(callback);
        presentAccountPage(++loginRound_);
    }

    bool loginLive(unsigned round) const { return round == loginRound_ && login_.pending; }

    // A step of the login: runs on the worker, and only while its login is the open one.
    template <typename Step>
    auto loginStep(unsigned round, Step step) {
        return onWorker([this, round, step](auto... arguments) {
            if (loginLive(round)) {
                step(arguments...);
            }
        });
    }
    // Texts are copied before they cross to the worker.
    template <typename Step>
    Callback textStep(unsigned round, Step step) {
        auto onThread = loginStep(round, [step](const std::string& text) { step(QString::fromStdString(text)); });
        return [onThread](const char* text) { onThread(std::string(text != nullptr ? text : "")); };
    }
    template <typename Step>
    TwoTextCallback twoTextStep(unsigned round, Step step) {
        auto onThread = loginStep(round, [step](const std::string& first, const std::string& second) {
            step(QString::fromStdString(first), QString::fromStdString(second));
        });
        return [onThread](const char* first, const char* second) {
            onThread(std::string(first != nullptr ? first : ""), std::string(second != nullptr ? second : ""));
        };
    }

    VoidCallback closeStep(unsigned round) {
        return loginStep(round, [this] {
            Callback pending = std::move(login_.pending);
            login_.pending = nullptr;
            reply(pending, answer(kRetClosed, QStringLiteral("login closed")));
        });
    }

    void presentAccountPage(unsigned round) {
        auto* page = ui<IOstrelSDKAccountLoginDialogBase>(guid::kAccountLogin);
        if (page == nullptr) {
            return;
        }
        login_.agreementTicked = false;
        AccountLoginOptions options{};
        options.loginMode = kAccountLoginMode;
        options.qrLoginEnabled = true;
        options.thirdPartyLoginEnabled = false;
        page->setOptions(&options);
        page->setQRLoginCallback(qrEntry(round, [page] { page->hide(); }));
        page->setAgreeProtocolCallback(loginStep(round, [this](bool ticked) { login_.agreementTicked = ticked; }));
        page->setUserAgreementCallback(documentLink(QStringLiteral("agreement.html")));
        page->setPrivacyCallback(documentLink(QStringLiteral("privacy.html")));
        page->setForgetPasswordCallback(documentLink(QStringLiteral("forget_password.html")));
        page->setPhoneLoginCallback(loginStep(round, [this, page, round] {
            if (ui<IOstrelSDKPhoneLoginDialogBase>(guid::kPhoneLogin) != nullptr) {
                page->hide();
                presentPhonePage(round);
            }
        }));
        // The password lives only in the copy the worker gets.
        TwoTextCallback enterGame = twoTextStep(round, [this, page, round](const QString& account, const QString& password) {
            submitPassword(page, round, account, password);
        });
        const std::string last = store_.lastAccount().toStdString();
        page->show(last.empty() ? nullptr : last.c_str(), std::move(enterGame),
                   documentLink(QStringLiteral("register.html")), closeStep(round));
    }

    void presentPhonePage(unsigned round) {
        auto* page = ui<IOstrelSDKPhoneLoginDialogBase>(guid::kPhoneLogin);
        if (page == nullptr) {
            return;
        }
        login_.agreementTicked = false;
        PhoneLoginOptions options{};
        options.qrLoginEnabled = true;
        page->setOptions(&options);
        page->setQRLoginCallback(qrEntry(round, [page] { page->hide(); }));
        page->setAgreeProtocolCallback(loginStep(round, [this](bool ticked) { login_.agreementTicked = ticked; }));
        page->setUserAgreementCallback(documentLink(QStringLiteral("agreement.html")));
        page->setPrivacyCallback(documentLink(QStringLiteral("privacy.html")));
        page->setAccountLoginCallback(loginStep(round, [this, page, round] {
            page->hide();
            presentAccountPage(round);
        }));
        Callback sendCode = textStep(round, [this, page](const QString& phone) {
            const ServiceAnswer sent = postAccount(host(), "sendCode",
                                                   {{QStringLiteral("scene"), QStringLiteral("login")},
                                                    {QStringLiteral("phone"), phone}});
            if (succeeded(sent)) {
                page->startCountdown();
            } else {
                toast(failureMessage(sent));
                page->stopCountdown();
            }
        });
        TwoTextCallback enterGame = twoTextStep(round, [this, page, round](const QString& phone, const QString& code) {
            if (!agreed(phone)) {
                return;
            }
            const ServiceAnswer signIn = withSpinner([&] {
                return postAccount(host(), "loginBySms",
                                   {{QStringLiteral("phone"), phone},
                                    {QStringLiteral("code"), code},
                                    {QStringLiteral("device_id"), deviceId()}});
            });
            takeSignIn(round, signInOutcome(signIn), phone, [page] { page->hide(); });
        });
        const std::string last = store_.lastAccount().toStdString();
        page->show(last.empty() ? nullptr : last.c_str(), std::move(sendCode), std::move(enterGame),
                   closeStep(round));
    }

    void submitPassword(IOstrelSDKAccountLoginDialogBase* page, unsigned round, const QString& account,
                        const QString& password) {
        if (!agreed(account)) {
            return;
        }
        const ServiceAnswer signIn = withSpinner([&] {
            return postAccount(host(), "loginByPassword",
                               {{QStringLiteral("account"), account},
                                {QStringLiteral("password"), password},
                                {QStringLiteral("device_id"), deviceId()}});
        });
        const SignInOutcome outcome = signInOutcome(signIn);
        if (outcome.succeeded && outcome.next == QLatin1String("captcha")) {
            startCaptcha(page, round, account, password, outcome.challenge);
            return;
        }
        takeSignIn(round, outcome, account, [page] { page->hide(); });
    }

    // The sign-in answer: signed in, a further step on its page, or the message on a toast.
    void takeSignIn(unsigned round, const SignInOutcome& outcome, const QString& account,
                    const std::function<void()>& hideCurrent) {
        if (!outcome.succeeded) {
            toast(outcome.message);
            return;
        }
        if (outcome.next.isEmpty()) {
            hideCurrent();
            finishSignIn(account, outcome.account);
            return;
        }
        if (outcome.next == QLatin1String("device_verification") &&
            ui<IOstrelSDKGrantBindPhoneBase>(guid::kDeviceVerification) != nullptr) {
            hideCurrent();
            presentDeviceStep(round, outcome, account);
        } else if (outcome.next == QLatin1String("mail_verification") &&
                   ui<IOstrelSDKVerifyMailDialogBase>(guid::kVerifyMail) != nullptr) {
            hideCurrent();
            presentMailStep(round, outcome, account);
        } else if (outcome.next == QLatin1String("safe_phone") &&
                   ui<IOstrelSDKSafePhoneDialogBase>(guid::kSafePhone) != nullptr) {
            hideCurrent();
            presentSafePhoneStep(round, outcome, account);
        } else if (outcome.next == QLatin1String("real_name") &&
                   ui<IOstrelSDKRealNameDialogBase>(guid::kRealName) != nullptr) {
            hideCurrent();
            presentRealNameStep(round, outcome, account);
        } else if ((outcome.next == QLatin1String("grant_phone") &&
                    ui<IOstrelSDKSRNGrantBase>(guid::kSRNGrantPhone) != nullptr) ||
                   (outcome.next == QLatin1String("grant_mail") &&
                    ui<IOstrelSDKSRNGrantBase>(guid::kSRNGrantMail) != nullptr)) {
            hideCurrent();
            presentGrantStep(round, outcome, account);
        } else if (outcome.next == QLatin1String("second_real_name") &&
                   ui<IOstrelSDKSRNDialogBase>(guid::kSecondRealName) != nullptr) {
            hideCurrent();
            presentSecondRealNameStep(round, outcome, account);
        } else {
            toast(QString::fromUtf8(kLoginStepUnavailable));
        }
    }

    // The code check of a step; its answer is a sign-in answer.
    void verifyStep(unsigned round, const QString& account, const QJsonObject& body,
                    const std::function<void()>& hideCurrent) {
        const ServiceAnswer verified = withSpinner([&] { return postAccount(host(), "verify", body); });
        takeSignIn(round, signInOutcome(verified), account, hideCurrent);
    }

    bool requestStepCode(const QJsonObject& body) {
        const ServiceAnswer sent = postAccount(host(), "sendCode", body);
        if (!succeeded(sent)) {
            toast(failureMessage(sent));
        }
        return succeeded(sent);
    }

    // What a code step's page calls: ask for a code, check the one typed, go back to the account page.
    struct CodeStepCalls {
        VoidCallback requestCode;
        Callback verify;
        VoidCallback back;
    };
    template <typename Page>
    CodeStepCalls codeStepCalls(unsigned round, Page* page, const QString& step, const QString& ticket,
                                const QString& account, std::function<void()> refused) {
        CodeStepCalls calls;
        calls.requestCode = loginStep(round, [this, page, step, ticket, refused] {
            if (requestStepCode({{QStringLiteral("scene"), step}, {QStringLiteral("ticket"), ticket}})) {
                page->startCountdown();
            } else {
                refused();
            }
        });
        calls.verify = textStep(round, [this, page, round, step, ticket, account](const QString& code) {
            verifyStep(round, account,
                       {{QStringLiteral("ticket"), ticket}, {QStringLiteral("kind"), step}, {QStringLiteral("code"), code}},
                       [page] { page->hide(); });
        });
        calls.back = loginStep(round, [this, page, round] {
            page->hide();
            presentAccountPage(round);
        });
        return calls;
    }

    void presentDeviceStep(unsigned round, const SignInOutcome& outcome, const QString& account) {
        auto* page = ui<IOstrelSDKGrantBindPhoneBase>(guid::kDeviceVerification);
        CodeStepCalls calls = codeStepCalls(round, page, QStringLiteral("device"), outcome.ticket, account, [] {});
        const std::string description =
            (QString::fromUtf8(kDeviceCodeTo) + outcome.phoneMask).toStdString();
        page->show(description.c_str(), std::move(calls.requestCode), std::move(calls.verify), std::move(calls.back),
                   VoidCallback());
    }

    void presentMailStep(unsigned round, const SignInOutcome& outcome, const QString& account) {
        auto* page = ui<IOstrelSDKVerifyMailDialogBase>(guid::kVerifyMail);
        CodeStepCalls calls =
            codeStepCalls(round, page, QStringLiteral("mail"), outcome.ticket, account, [page] { page->stopCountdown(); });
        const std::string mail = outcome.mailMask.toStdString();
        page->showVerifyMail(mail.c_str(), std::move(calls.verify), std::move(calls.requestCode), VoidCallback(),
                             std::move(calls.back));
    }

    void presentSafePhoneStep(unsigned round, const SignInOutcome& outcome, const QString& account) {
        auto* page = ui<IOstrelSDKSafePhoneDialogBase>(guid::kSafePhone);
        const QString ticket = outcome.ticket;
        Callback requestCode = textStep(round, [this, page, ticket](const QString& phone) {
            if (requestStepCode({{QStringLiteral("scene"), QStringLiteral("bind")},
                                 {QStringLiteral("ticket"), ticket},
                                 {QStringLiteral("phone"), phone}})) {
                page->startCountdown();
            }
        });
        TwoTextCallback bind = twoTextStep(round, [this, page, round, ticket, account](const QString& phone,
                                                                                       const QString& code) {
            verifyStep(round, account,
                       {{QStringLiteral("ticket"), ticket},
                        {QStringLiteral("kind"), QStringLiteral("safe_phone")},
                        {QStringLiteral("code"), code},
                        {QStringLiteral("phone"), phone}},
                       [page] { page->hide(); });
        });
        VoidCallback back = loginStep(round, [this, page, round] {
            page->hide();
            presentAccountPage(round);
        });
        page->show(std::move(requestCode), std::move(bind), VoidCallback(), std::move(back));
    }

    // The QR entry of a login page: that page goes, the QR page comes.
    VoidCallback qrEntry(unsigned round, std::function<void()> hideCurrent) {
        return loginStep(round, [this, round, hideCurrent] {
            if (ui<IOstrelSDKQRLoginDialogBase>(guid::kQRLogin) != nullptr) {
                hideCurrent();
                presentQRPage(round);
            }
        });
    }

    void presentQRPage(unsigned round) {
        auto* page = ui<IOstrelSDKQRLoginDialogBase>(guid::kQRLogin);
        VoidCallback refresh = loginStep(round, [this, round] { createQRCode(round); });
        VoidCallback switchLogin = loginStep(round, [this, page, round] {
            qrTicket_.clear();
            page->hide();
            presentAccountPage(round);
        });
        VoidCallback close = loginStep(round, [this] {
            qrTicket_.clear();
            Callback pending = std::move(login_.pending);
            login_.pending = nullptr;
            reply(pending, answer(kRetClosed, QStringLiteral("login closed")));
        });
        page->show("", std::move(refresh), std::move(switchLogin), std::move(close));
        createQRCode(round);
    }

    static std::string compact(const QJsonObject& object) {
        return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    }

    // A new code for the page, then its polls; an earlier code's polls end.
    void createQRCode(unsigned round) {
        auto* page = ui<IOstrelSDKQRLoginDialogBase>(guid::kQRLogin);
        page->notify(0, "{}");
        const ServiceAnswer created = postAccount(host(), "qr/create", QJsonObject());
        const QString ticket = created.data.value(QStringLiteral("ticket")).toString();
        if (!succeeded(created) || ticket.isEmpty()) {
            qrTicket_.clear();
            page->notify(3, "{}");
            return;
        }
        qrTicket_ = ticket;
        const QJsonObject url{{QStringLiteral("qr_login_url"), created.data.value(QStringLiteral("qr_login_url"))}};
        page->notify(1, compact(url).c_str());
        page->notify(6, compact(created.data.value(QStringLiteral("apps")).toObject()).c_str());
        page->notify(7, compact(created.data.value(QStringLiteral("icons")).toObject()).c_str());
        scheduleQRPoll(round, ticket);
    }

    void scheduleQRPoll(unsigned round, const QString& ticket) {
        int pollMs = 2000;
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            pollMs = deployment_.qrPollMs;
        }
        worker_->postAfter(std::chrono::milliseconds(pollMs), [this, round, ticket] {
            if (loginLive(round) && qrTicket_ == ticket) {
                pollQRCode(round, ticket);
            }
        });
    }

    void pollQRCode(unsigned round, const QString& ticket) {
        auto* page = ui<IOstrelSDKQRLoginDialogBase>(guid::kQRLogin);
        const ServiceAnswer polled = postAccount(host(), "qr/query", {{QStringLiteral("ticket"), ticket}});
        const QString state = polled.data.value(QStringLiteral("state")).toString();
        if (!succeeded(polled) || state == QLatin1String("failed")) {
            qrTicket_.clear();
            page->notify(3, "{}");
        } else if (state == QLatin1String("expired")) {
            qrTicket_.clear();
            page->notify(2, "{}");
        } else if (state == QLatin1String("confirmed")) {
            qrTicket_.clear();
            page->notify(5, "{}");
            page->hide();
            finishSignIn(QString(), polled.data.value(QStringLiteral("account")).toObject());
        } else {
            if (state == QLatin1String("scanned")) {
                page->notify(4, "{}");
            }
            scheduleQRPoll(round, ticket);
        }
    }

    // The identity goes to the service and nowhere else.
    TwoTextCallback identityStep(unsigned round, const QString& ticket, const QString& account,
                                 std::function<void()> hideCurrent) {
        return twoTextStep(round, [this, round, ticket, account, hideCurrent](const QString& name,
                                                                              const QString& number) {
            verifyStep(round, account,
                       {{QStringLiteral("ticket"), ticket},
                        {QStringLiteral("kind"), QStringLiteral("real_name")},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("id_number"), number}},
                       hideCurrent);
        });
    }

    void presentRealNameStep(unsigned round, const SignInOutcome& outcome, const QString& account) {
        auto* page = ui<IOstrelSDKRealNameDialogBase>(guid::kRealName);
        VoidCallback close = loginStep(round, [this, page, round] {
            page->hide();
            presentAccountPage(round);
        });
        page->show(identityStep(round, outcome.ticket, account, [page] { page->hide(); }), std::move(close));
    }

    void presentSecondRealNameStep(unsigned round, const SignInOutcome& outcome, const QString& account) {
        auto* page = ui<IOstrelSDKSRNDialogBase>(guid::kSecondRealName);
        VoidCallback close = loginStep(round, [this, page, round] {
            page->hide();
            presentAccountPage(round);
        });
        page->show(identityStep(round, outcome.ticket, account, [page] { page->hide(); }), std::move(close),
                   VoidCallback());
    }

    // A code to the account's phone or mail before the second identity entry.
    void presentGrantStep(unsigned round, const SignInOutcome& outcome, const QString& account) {
        const bool byMail = outcome.next == QLatin1String("grant_mail");
        auto* page = ui<IOstrelSDKSRNGrantBase>(byMail ? guid::kSRNGrantMail : guid::kSRNGrantPhone);
        CodeStepCalls calls = codeStepCalls(round, page, QStringLiteral("grant"), outcome.ticket, account, [] {});
        // The phone page reads its description from the first text, the mail page from the second.
        const std::string description =
            (QString::fromUtf8(byMail ? kMailCodeTo : kDeviceCodeTo) + (byMail ? outcome.mailMask : outcome.phoneMask))
                .toStdString();
        page->show(byMail ? "" : description.c_str(), byMail ? description.c_str() : "", std::move(calls.requestCode),
                   std::move(calls.verify), std::move(calls.back));
    }

    // A sign-in by QR code names no account to remember.
    void finishSignIn(const QString& account, const QJsonObject& signInObject) {
        if (!account.isEmpty()) {
            store_.rememberSignIn(account);
        }
        signedIn_ = signInObject;
        if (auto* tool = ui<IOstrelSDKUIToolBase>(guid::kUITool)) {
            tool->showLoginSuccessToast(kLoginSucceeded, nullptr, VoidCallback(), true, 0);
        }
        Callback pending = std::move(login_.pending);
        login_.pending = nullptr;
        reply(pending, answer(kRetOk, signInObject));
    }

    // The agreement box ticked now, or for this account before; else the toast.
    bool agreed(const QString& account) {
        if (login_.agreementTicked || store_.accountAgreed(account)) {
            return true;
        }
        toast(QString::fromUtf8(kAgreementFirst));
        return false;
    }

    void toast(const QString& text) {
        if (auto* tool = ui<IOstrelSDKUIToolBase>(guid::kUITool)) {
            tool->showToast(text.toUtf8().constData());
        }
    }

    template <typename Call>
    ServiceAnswer withSpinner(Call call) {
        auto* tool = ui<IOstrelSDKUIToolBase>(guid::kUITool);
        if (tool != nullptr) {
            tool->showLoading();
        }
        const ServiceAnswer result = call();
        if (tool != nullptr) {
            tool->hideLoading();
        }
        return result;
    }

    QString host() {
        std::lock_guard<std::mutex> lock(stateMutex_);
        return deployment_.host;
    }
    QString deviceId() {
        std::lock_guard<std::mutex> lock(stateMutex_);
        return deviceId_;
    }

    // The question before signing out: its button forgets the sign-in, its cross keeps it.
    void showLogoutTips(Callback callback) {
        auto* tips = ui<IOstrelSDKLogoutTipsDialogBase>(guid::kLogoutTips);
        if (tips == nullptr) {
            reply(callback, answer(kRetNoLoginInterface, QStringLiteral("no logout tips interface")));
            return;
        }
        if (logoutPending_) {
            reply(logoutPending_, answer(kRetRefused, QStringLiteral("logout replaced")));
        }
        logoutPending_ = std::move(callback);
        const unsigned round = ++logoutRound_;
        VoidCallback confirm = onWorker([this, tips, round] {
            if (round != logoutRound_ || !logoutPending_) {
                return;
            }
            signedIn_ = QJsonObject();
            tips->hide();
            Callback pending = std::move(logoutPending_);
            logoutPending_ = nullptr;
            reply(pending, answer(kRetOk, QStringLiteral("logged out")));
        });
        VoidCallback cancel = onWorker([this, round] {
            if (round == logoutRound_ && logoutPending_) {
                Callback pending = std::move(logoutPending_);
                logoutPending_ = nullptr;
                reply(pending, answer(kRetRefused, QStringLiteral("logout cancelled")));
            }
        });
        tips->show(std::move(confirm), std::move(cancel));
    }

    // The page's buttons call back on the GUI thread; the answer comes from the worker.
    void showAgreement(Callback callback) {
        auto* page = ui<IOstrelSDKUserAgreementDialogBase>(guid::kUserAgreement);
        if (page == nullptr) {
            reply(callback, answer(kRetNoInterface, QStringLiteral("no user agreement interface")));
            return;
        }
        if (store_.agreementAccepted()) {
            reply(callback, answer(kRetNotShown, QStringLiteral("user agreement not shown")));
            return;
        }
        auto pending = std::make_shared<Callback>(std::move(callback));
        auto answered = std::make_shared<std::atomic<bool>>(false);
        // The page may call these after this SDK is gone: they reach it only through its live worker.
        const std::weak_ptr<Worker> worker = worker_;
        VoidCallback accept = [this, worker, page, pending, answered] {
            const std::shared_ptr<Worker> live = worker.lock();
            if (!live) {
                return;
            }
            live->post([this, page, pending, answered] {
                if (answered->exchange(true)) {
                    return;
                }
                store_.setAgreementAccepted();
                page->hideAgreementPage();
                reply(*pending, answer(kRetOk, QStringLiteral("user agreement accepted")));
            });
        };
        VoidCallback refuse = [this, worker, pending, answered] {
            const std::shared_ptr<Worker> live = worker.lock();
            if (!live) {
                return;
            }
            live->post([this, pending, answered] {
                if (!answered->exchange(true)) {
                    reply(*pending, answer(kRetRefused, QStringLiteral("user agreement refused")));
                }
            });
        };
        page->showAgreementPage(false, documentLink(QStringLiteral("agreement.html")),
                                documentLink(QStringLiteral("privacy.html")),
                                documentLink(QStringLiteral("minors.html")), std::move(accept), std::move(refuse));
        page->setThirdPrivacyCallback(documentLink(QStringLiteral("third_party.html")));
    }

    static const std::map<std::string, QString>& webPages() {
        static const std::map<std::string, QString> pages = {
            {"web_show_user_agreement", QStringLiteral("agreement.html")},
            {"web_show_privacy_protocol", QStringLiteral("privacy.html")},
            {"web_show_minors_privacy_protocol", QStringLiteral("minors.html")},
            {"login_open_user_center", QStringLiteral("user_center.html")},
        };
        return pages;
    }

    // A document link of a page: opens the document in a web view, from the worker.
    VoidCallback documentLink(const QString& page) {
        return onWorker([this, page] { showWebPage(page, false, Callback(), false); });
    }

    // A page of the host in a new web view; its "close" message closes it. With answerOnClose the
    // command is answered {"path":"close"} once the view has closed, else at once when it is shown.
    void showWebPage(const QString& page, bool answerOnClose, Callback callback, bool answerAtOnce) {
        auto* bridge = ui<IOstrelSDKWebViewBridge>(guid::kWebViewBridge);
        QUrl url = belowHost(host(), QStringLiteral("sdk/web/") + page.section(QLatin1Char('?'), 0, 0));
        if (page.contains(QLatin1Char('?'))) {
            url.setQuery(page.section(QLatin1Char('?'), 1));
        }
        if (bridge == nullptr || !url.isValid()) {
            reply(callback, answer(kRetNoInterface, QStringLiteral("no web view")));
            return;
        }
        const int handle = bridge->createWebView();
        const std::weak_ptr<Worker> worker = worker_;
        bridge->setMessageCallback(handle, [worker, bridge](int view, const char* path, const char*) {
            if (path == nullptr || std::strcmp(path, "close") != 0) {
                return;
            }
            if (const std::shared_ptr<Worker> live = worker.lock()) {
                live->post([bridge, view] { bridge->closeWebView(view); });
            }
        });
        if (answerOnClose) {
            auto pending = std::make_shared<Callback>(std::move(callback));
            bridge->setClosedCallback(handle, [pending](int) {
                QJsonObject closed{{QStringLiteral("path"), QStringLiteral("close")}};
                reply(*pending, QJsonDocument(closed).toJson(QJsonDocument::Compact).toStdString());
                *pending = nullptr;
            });
        }
        bridge->loadUrl(handle, url.toString().toUtf8().constData());
        bridge->showWebView(handle);
        if (answerAtOnce) {
            reply(callback, answer(kRetOk, QStringLiteral("web view shown")));
        }
    }

    // The captcha the service asks for; its result is checked by the service, then the sign-in goes on.
    void startCaptcha(IOstrelSDKAccountLoginDialogBase* page, unsigned round, const QString& account,
                      const QString& password, const QString& challenge) {
        auto* captcha = ui<IOstrelSDKCaptchaDialogBase>(guid::kCaptcha);
        const QUrl url = belowHost(host(), QStringLiteral("sdk/web/captcha.html"));
        if (captcha == nullptr || !url.isValid()) {
            toast(QString::fromUtf8(kLoginStepUnavailable));
            return;
        }
        auto result = loginStep(round, [this, captcha, page, round, account, password,
                                        challenge](const std::string& rest) {
            const QUrlQuery query(QString::fromStdString(rest).section(QLatin1Char('?'), 1));
            const QString validate = query.queryItemValue(QStringLiteral("validate"), QUrl::FullyDecoded);
            const ServiceAnswer verified = postAccount(host(), "verify",
                                                       {{QStringLiteral("kind"), QStringLiteral("captcha")},
                                                        {QStringLiteral("challenge"), challenge},
                                                        {QStringLiteral("validate"), validate}});
            if (!succeeded(verified)) {
                toast(QString::fromUtf8(kCaptchaFailed));
                return;
            }
            // The handler held the password for this retry only.
            captcha->registerMessageHandler("captcha_result", Callback());
            captcha->hide();
            submitPassword(page, round, account, password);
        });
        captcha->registerMessageHandler("captcha_result", [result](const char* rest) {
            result(std::string(rest != nullptr ? rest : ""));
        });
        const std::string parameter = "{challenge:'" + scriptSafe(challenge).toStdString() + "'}";
        captcha->show(url.toString().toUtf8().constData(), parameter.c_str(), VoidCallback());
    }

    // The pay parameters' refusal: not a JSON object, or no amount; empty when they may be paid.
    static std::string payParamsRefusal(const QString& param) {
        const QJsonDocument document = QJsonDocument::fromJson(param.toUtf8());
        if (!document.isObject()) {
            return answer(kRetInvalidParam, QStringLiteral("invalid parameter"));
        }
        // Hundredths of the currency, as a 32-bit price carries them: no order for an amount that
        // is negative, too large or no number at all.
        const QJsonValue amount = document.object().value(QStringLiteral("amount"));
        const double value = amount.toDouble(-1);
        if (!amount.isDouble() || !std::isfinite(value) || value < 0 ||
            value > std::numeric_limits<qint32>::max()) {
            return answer(kRetInvalidAmount, QStringLiteral("invalid amount"));
        }
        return std::string();
    }

    bool payLive(unsigned round) const { return round == payRound_ && pay_.pending; }

    // A step of the payment: runs on the worker, and only while its payment is the open one.
    template <typename Step>
    auto payStep(unsigned round, Step step) {
        return onWorker([this, round, step](auto... arguments) {
            if (payLive(round)) {
                step(arguments...);
            }
        });
    }

    // The cashier: the answer waits until the order is paid or the player goes back. A later
    // "login_pay" takes over the dialog.
    void startPayment(const QString& param, Callback callback) {
        const std::string refused = payParamsRefusal(param);
        if (!refused.empty()) {
            reply(callback, refused);
            return;
        }
        auto* dialog = ui<IOstrelSDKPayDialogBase>(guid::kPayDialog);
        if (dialog == nullptr) {
            reply(callback, answer(kRetNoInterface, QStringLiteral("no pay dialog interface")));
            return;
        }
        if (pay_.pending) {
            reply(pay_.pending, answer(kRetClosed, QStringLiteral("payment replaced")));
        }
        pay_ = PayState();
        pay_.pending = std::move(callback);
        pay_.params = QJsonDocument::fromJson(param.toUtf8()).object();
        const unsigned round = ++payRound_;
        auto onThread = payStep(round, [this, dialog, round](int payType) { createOrder(dialog, round, payType); });
        std::function<void(int, const char*)> requestQr = [onThread](int payType, const char*) { onThread(payType); };
        VoidCallback back = payStep(round, [this, dialog] {
            Callback pending = std::move(pay_.pending);
            pay_ = PayState();
            // The answer is on its way before the dialog's outcome, so the caller reads the cancel first.
            reply(pending, compact(QJsonObject{{QStringLiteral("ret"), kRetPayCancelled}}));
            dialog->hide();
        });
        const std::string text = param.toStdString();
        dialog->show(0, text.c_str(), std::move(requestQr), std::move(back));
    }

    // One of the order URLs the caller gave with the pay parameters; without one (a game's own
    // parameters name none), the order service's path below the deployment's host.
    QUrl orderUrl(const char* key, const char* pathBelowHost) {
        const QJsonValue given = pay_.params.value(QLatin1String(key));
        return given.isString() ? QUrl(given.toString()) : belowHost(host(), QLatin1String(pathBelowHost));
    }

    // A new order for the channel, then its polls; an earlier order's polls end.
    void createOrder(IOstrelSDKPayDialogBase* dialog, unsigned round, int payType) {
        pay_.orderId.clear();
        dialog->notify(0, "{}");
        QJsonObject body = pay_.params;
        body.insert(QStringLiteral("pay_type"), payType);
        const ServiceAnswer created = postJson(orderUrl("create_order_url", kCreateOrderPath), body);
        const QString orderId = created.data.value(QStringLiteral("order_id")).toString();
        if (!succeeded(created) || orderId.isEmpty()) {
            dialog->notify(3, "{}");
            return;
        }
        pay_.orderId = orderId;
        // Scheduled before the code shows: a clock moved once the code is up finds the poll waiting.
        scheduleOrderPoll(dialog, round, orderId);
        const QJsonObject code{{QStringLiteral("qr_pay_url"), created.data.value(QStringLiteral("qr_pay_url"))}};
        dialog->notify(1, compact(code).c_str());
    }

    void scheduleOrderPoll(IOstrelSDKPayDialogBase* dialog, unsigned round, const QString& orderId) {
        int pollMs = 1000;
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            pollMs = deployment_.orderPollMs;
        }
        worker_->postAfter(std::chrono::milliseconds(pollMs), [this, dialog, round, orderId] {
            if (payLive(round) && pay_.orderId == orderId) {
                pollOrder(dialog, round, orderId);
            }
        });
    }

    void pollOrder(IOstrelSDKPayDialogBase* dialog, unsigned round, const QString& orderId) {
        const ServiceAnswer polled =
            postJson(orderUrl("check_order_url", kCheckOrderPath), {{QStringLiteral("order_id"), orderId}});
        const QString status = polled.data.value(QStringLiteral("status")).toString();
        if (!succeeded(polled)) {
            pay_.orderId.clear();
            dialog->notify(3, "{}");
        } else if (status == QLatin1String("paid")) {
            pay_.orderId.clear();
            const QJsonObject order{{QStringLiteral("order_id"), orderId}};
            dialog->notify(4, compact(order).c_str());
            Callback pending = std::move(pay_.pending);
            pay_.pending = nullptr;
            reply(pending, answer(kRetOk, order));
        } else if (status == QLatin1String("expired")) {
            pay_.orderId.clear();
            dialog->notify(2, "{}");
        } else {
            scheduleOrderPoll(dialog, round, orderId);
        }
    }

    static void reply(const Callback& callback, const std::string& result) {
        if (callback) {
            callback(result.c_str());
        }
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

    HandedTexts handed_;
    TextSource textSource_{&handed_};
    Store store_;
    TelemetryPlugin telemetry_;
    std::mutex stateMutex_;
    DeploymentSettings deployment_;
    std::map<std::string, IOstrelSDKUIBase*> interfaces_;
    Callback notification_;
    TwoTextCallback webViewCallback_;
    std::atomic<NativeWindowHandle> gameWindow_{0};
    QString deviceId_;
    // The latest asynchronous commands as received: {"name", "param"}.
    QJsonArray received_;
    // The flows below live on the worker thread only.
    struct LoginState {
        Callback pending;  // the "login_login" answer, until it is given
        bool agreementTicked = false;
    };
    LoginState login_;
    unsigned loginRound_ = 0;
    QString qrTicket_;  // the code whose polls run; empty when none
    Callback logoutPending_;
    unsigned logoutRound_ = 0;
    struct PayState {
        Callback pending;     // the "login_pay" answer, until it is given
        QJsonObject params;   // as the caller gave them
        QString orderId;      // the order whose polls run; empty when none
    };
    PayState pay_;
    unsigned payRound_ = 0;
    QJsonObject signedIn_;
    // Stopped first, before anything its tasks use goes away.
    std::shared_ptr<Worker> worker_ = std::make_shared<Worker>();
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
