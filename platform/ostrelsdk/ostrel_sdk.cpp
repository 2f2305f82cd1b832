#include "ostrelsdk/ostrel_sdk.h"

#include "ostrelsdk/game_commands.h"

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
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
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
constexpr int kAccountLoginMode = 3;
constexpr std::chrono::milliseconds kNoticeShownFor{100};
constexpr int kReceivedCommandsKept = 1000;

const char kAgreementFirst[] = "请先阅读并同意用户协议和隐私政策";
const char kNetworkFailure[] = "网络异常，请稍后重试";
const char kLoginSucceeded[] = "登录成功";
const char kLoginStepUnavailable[] = "登录失败，请稍后重试";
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

// Runs tasks in order on one thread of its own; pending tasks are dropped when it stops.
class Worker {
public:
    Worker() : thread_([this] { run(); }) {}
    ~Worker() { stop(); }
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

    // Runs the task once the delay has passed, after the tasks posted before it is due.
    void postAfter(std::chrono::milliseconds delay, std::function<void()> task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                return;
            }
            delayed_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
        }
        wake_.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                for (;;) {
                    if (stopping_) {
                        return;
                    }
                    if (!delayed_.empty() && delayed_.begin()->first <= std::chrono::steady_clock::now()) {
                        tasks_.push_back(std::move(delayed_.begin()->second));
                        delayed_.erase(delayed_.begin());
                    }
                    if (!tasks_.empty()) {
                        break;
                    }
                    if (delayed_.empty()) {
                        wake_.wait(lock);
                    } else {
                        wake_.wait_until(lock, delayed_.begin()->first);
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

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> delayed_;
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
    return settings;
}

// The account service's answer to a password sign-in.
struct SignInOutcome {
    bool succeeded = false;
    QJsonObject account;  // the sign-in object handed to the client
    QString next;         // a further step the service asks for
    QString ticket;
    QString challenge;    // of a captcha the service asks for
    QString message;      // for the player when it failed
};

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

// POSTs a JSON body to a path below the host; the service envelope, or an empty object on failure.
QJsonObject postEnvelope(const QString& host, const QString& path, const QJsonObject& body) {
    const QUrl url = belowHost(host, path);
    if (!url.isValid() || url.scheme() != QLatin1String("http")) {
        return QJsonObject();
    }
    httplib::Client client(url.host().toStdString(), url.port(80));
    client.set_connection_timeout(3, 0);
    client.set_read_timeout(10, 0);
    client.set_write_timeout(10, 0);
    const httplib::Result result =
        client.Post(url.path().toStdString(), QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                    "application/json");
    if (!result || result->status != 200) {
        return QJsonObject();
    }
    const QJsonDocument reply = QJsonDocument::fromJson(QByteArray::fromStdString(result->body));
    if (!reply.isObject() || !reply.object().value(QStringLiteral("retcode")).isDouble()) {
        return QJsonObject();
    }
    return reply.object();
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

// POST account/sdk/api/loginByPassword below the deployment's host, on the calling thread.
SignInOutcome signInByPassword(const QString& host, const QString& account, const QString& password,
                               const QString& deviceId) {
    SignInOutcome outcome;
    outcome.message = QString::fromUtf8(kNetworkFailure);
    const QJsonObject body{{QStringLiteral("account"), account},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("device_id"), deviceId}};
    const QJsonObject envelope = postEnvelope(host, QStringLiteral("account/sdk/api/loginByPassword"), body);
    if (envelope.isEmpty()) {
        return outcome;
    }
    const QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
    if (envelope.value(QStringLiteral("retcode")).toInt() != 0) {
        const QString message = envelope.value(QStringLiteral("message")).toString();
        if (!message.isEmpty()) {
            outcome.message = message;
        }
        return outcome;
    }
    outcome.next = data.value(QStringLiteral("next")).toString();
    outcome.ticket = data.value(QStringLiteral("ticket")).toString();
    outcome.challenge = data.value(QStringLiteral("challenge")).toString();
    outcome.account = data.value(QStringLiteral("account")).toObject();
    outcome.succeeded = !outcome.account.isEmpty() || !outcome.next.isEmpty();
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
        auto* page = ui<IOstrelSDKAccountLoginDialogBase>(guid::kAccountLogin);
        if (page == nullptr) {
            reply(callback, answer(kRetNoLoginInterface, QStringLiteral("no account login interface")));
            return;
        }
        if (login_.pending) {
            reply(login_.pending, answer(kRetClosed, QStringLiteral("login replaced")));
        }
        login_ = LoginState();
        login_.pending = std::move(callback);
        const unsigned round = ++loginRound_;

        AccountLoginOptions options{};
        options.loginMode = kAccountLoginMode;
        options.qrLoginEnabled = false;
        options.thirdPartyLoginEnabled = false;
        page->setOptions(&options);
        page->setAgreeProtocolCallback(onWorker([this, round](bool ticked) {
            if (round == loginRound_) {
                login_.agreementTicked = ticked;
            }
        }));
        page->setUserAgreementCallback(documentLink(QStringLiteral("agreement.html")));
        page->setPrivacyCallback(documentLink(QStringLiteral("privacy.html")));
        // Texts are copied before they cross to the worker; the password lives only in that copy.
        auto submit = onWorker([this, page, round](const std::string& account, const std::string& password) {
            submitPassword(page, round, QString::fromStdString(account), QString::fromStdString(password));
        });
        TwoTextCallback enterGame = [submit](const char* account, const char* password) {
            submit(std::string(account != nullptr ? account : ""), std::string(password != nullptr ? password : ""));
        };
        VoidCallback close = onWorker([this, round] {
            if (round == loginRound_ && login_.pending) {
                Callback pending = std::move(login_.pending);
                login_.pending = nullptr;
                reply(pending, answer(kRetClosed, QStringLiteral("login closed")));
            }
        });
        const std::string last = store_.lastAccount().toStdString();
        page->show(last.empty() ? nullptr : last.c_str(), std::move(enterGame), VoidCallback(), std::move(close));
    }

    void submitPassword(IOstrelSDKAccountLoginDialogBase* page, unsigned round, const QString& account,
                        const QString& password) {
        if (round != loginRound_ || !login_.pending) {
            return;
        }
        auto* tool = ui<IOstrelSDKUIToolBase>(guid::kUITool);
        if (!login_.agreementTicked && !store_.accountAgreed(account)) {
            if (tool != nullptr) {
                tool->showToast(kAgreementFirst);
            }
            return;
        }
        QString host;
        QString deviceId;
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            host = deployment_.host;
            deviceId = deviceId_;
        }
        if (tool != nullptr) {
            tool->showLoading();
        }
        const SignInOutcome outcome = signInByPassword(host, account, password, deviceId);
        if (tool != nullptr) {
            tool->hideLoading();
        }
        if (outcome.succeeded && outcome.next == QLatin1String("captcha")) {
            startCaptcha(page, round, account, password, outcome.challenge);
            return;
        }
        if (!outcome.succeeded || !outcome.next.isEmpty()) {
            // A further step the service asks for is one this SDK cannot take yet.
            const QString message = outcome.succeeded ? QString::fromUtf8(kLoginStepUnavailable) : outcome.message;
            if (tool != nullptr) {
                tool->showToast(message.toUtf8().constData());
            }
            return;
        }
        page->hide();
        store_.rememberSignIn(account);
        signedIn_ = outcome.account;
        if (tool != nullptr) {
            tool->showLoginSuccessToast(kLoginSucceeded, nullptr, VoidCallback(), true, 0);
        }
        Callback pending = std::move(login_.pending);
        login_.pending = nullptr;
        reply(pending, answer(kRetOk, outcome.account));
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
        QString host;
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            host = deployment_.host;
        }
        QUrl url = belowHost(host, QStringLiteral("sdk/web/") + page.section(QLatin1Char('?'), 0, 0));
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
        QString host;
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            host = deployment_.host;
        }
        const QUrl url = belowHost(host, QStringLiteral("sdk/web/captcha.html"));
        if (captcha == nullptr || !url.isValid()) {
            if (auto* tool = ui<IOstrelSDKUIToolBase>(guid::kUITool)) {
                tool->showToast(kLoginStepUnavailable);
            }
            return;
        }
        auto result = onWorker([this, captcha, page, round, account, password, challenge](const std::string& rest) {
            const QUrlQuery query(QString::fromStdString(rest).section(QLatin1Char('?'), 1));
            const QString validate = query.queryItemValue(QStringLiteral("validate"), QUrl::FullyDecoded);
            QString serviceHost;
            {
                std::lock_guard<std::mutex> lock(stateMutex_);
                serviceHost = deployment_.host;
            }
            const QJsonObject envelope = postEnvelope(serviceHost, QStringLiteral("account/sdk/api/verify"),
                                                      {{QStringLiteral("kind"), QStringLiteral("captcha")},
                                                       {QStringLiteral("challenge"), challenge},
                                                       {QStringLiteral("validate"), validate}});
            if (envelope.isEmpty() || envelope.value(QStringLiteral("retcode")).toInt() != 0) {
                if (auto* tool = ui<IOstrelSDKUIToolBase>(guid::kUITool)) {
                    tool->showToast(kCaptchaFailed);
                }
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
    Callback logoutPending_;
    unsigned logoutRound_ = 0;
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
