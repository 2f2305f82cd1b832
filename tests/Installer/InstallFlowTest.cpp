#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QPushButton>
#include <QRandomGenerator>
#include <QResource>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>

#include <atomic>
#include <thread>

#include "DataCenter.h"
#include "InstallImage.h"
#include "InstallPage.h"
#include "InstallRegistry.h"
#include "InstallingPage.h"
#include "KibanaReporter.h"
#include "LocalHttpServer.h"
#include "MainWindow.h"
#include "QtMessageCapture.h"
#include "Reporter.h"
#include "ServiceSimProcess.h"
#include "TempHome.h"
#include "Tool/LanguageOperator.h"
#include "eventreport/EventReporter.h"
#include "singleapp/QtLocalPeer.h"
#include "win/firewall_policy.h"
#include "win/module_file.h"
#include "win/registry.h"
#include "win/shell.h"

using InstallerTest::waitFor;

// The resource macros name functions at global scope.
static void removeSevenZip() {
    Q_CLEANUP_RESOURCE(seven_zip);
}
static void restoreSevenZip() {
    Q_INIT_RESOURCE(seven_zip);
}

namespace {

// The flow is looked at on the X display when there is one.
const bool kOnX11 = [] {
    if (qEnvironmentVariableIsSet("DISPLAY")) {
        qputenv("NIMBRA_TEST_PLATFORM", "xcb");
        return true;
    }
    return false;
}();

const QString kShippedDeployment = QStringLiteral(NIMBRA_SOURCE_DIR "/deployment/deployment.ini");
const QString kLocalized = QString::fromUtf8("云·Veyra");
const QString kRuntimeKey = QStringLiteral(
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64");
constexpr qint64 kNeed = 1048575;

// Holds a single-instance id in a thread of its own and acknowledges every message.
class PeerHolder {
public:
    explicit PeerHolder(const QString& id) : path(QtLocalPeer::socketPathFor(id)) {
        QLocalServer::removeServer(path);
        worker = std::thread([this] { run(); });
        while (!listening.load()) {
            std::this_thread::yield();
        }
    }
    ~PeerHolder() { stop(); }
    void stop() {
        if (worker.joinable()) {
            done = true;
            worker.join();
        }
    }
    QStringList messages() {
        QMutexLocker lock(&mutex);
        return received;
    }

private:
    void run() {
        QLocalServer server;
        server.listen(path);
        listening = true;
        while (!done) {
            if (!server.waitForNewConnection(20)) {
                continue;
            }
            QLocalSocket* socket = server.nextPendingConnection();
            QByteArray bytes;
            for (int i = 0; i < 25 && bytes.size() < 4; ++i) {
                socket->waitForReadyRead(20);
                bytes += socket->readAll();
            }
            if (bytes.size() >= 4) {
                const quint32 length = (quint8(bytes[0]) << 24) | (quint8(bytes[1]) << 16) |
                                       (quint8(bytes[2]) << 8) | quint8(bytes[3]);
                while (quint32(bytes.size()) < 4 + length && socket->waitForReadyRead(200)) {
                    bytes += socket->readAll();
                }
                {
                    QMutexLocker lock(&mutex);
                    received << QString::fromUtf8(bytes.mid(4, int(length)));
                }
                socket->write(QByteArray(1, QtLocalPeer::kAck));
                socket->waitForBytesWritten(200);
            }
            delete socket;
        }
        server.close();
    }

    QString path;
    std::thread worker;
    std::atomic<bool> listening{false};
    std::atomic<bool> done{false};
    QMutex mutex;
    QStringList received;
};

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class InstallFlowTest : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            qunsetenv(name);
        }
        qunsetenv("ProgramW6432");
        QFile style(":/qss/app.css");
        ASSERT_TRUE(style.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
        ASSERT_TRUE(sim.start(QByteArray(), {"--deployment", kShippedDeployment}))
            << sim.errorOutput().toStdString();
        installDir = QDir::homePath() + "/.local/opt/VeyraNimbra";
        record = homePath() + "/client_starts.jsonl";
        qputenv("STUB_CLIENT_RECORD", record.toUtf8());
    }
    void TearDown() override {
        closeWindow();
        QCoreApplication::processEvents();
        win::setModuleFileNameForTest(QString());
        DataCenter::instance()->reloadForTest();
        Reporter::resetInstanceForTest();
        KibanaReporter::resetInstanceForTest();
        qApp->setStyleSheet(QString());
        QCoreApplication::removeTranslator(&translator);
        qunsetenv("STUB_CLIENT_RECORD");
        TempHomeTest::TearDown();
    }

    // Jobs end before the window they report to goes.
    void closeWindow() {
        QThreadPool::globalInstance()->waitForDone();
        window.reset();
        scheduled.clear();
    }
    QJsonObject fields() const {
        QJsonObject f = InstallerTest::shippedFields(sim.url());
        f["AdditionFirewallRules"] = QJsonArray{"helper"};
        return f;
    }
    // The stub client as the launcher, a helper and filler up to kNeed bytes in all.
    QMap<QString, QByteArray> files(bool withLauncher = true) const {
        QMap<QString, QByteArray> out;
        qint64 used = 0;
        if (withLauncher) {
            out["Nimbra"] = "@stub";
            used += QFileInfo(QStringLiteral(STUB_CLIENT_PROGRAM)).size();
        }
        out["helper"] = "helper";
        used += 6;
        QByteArray filler(int(kNeed - used), Qt::Uninitialized);
        QRandomGenerator generator(72);
        for (char& c : filler) {
            c = char(generator.bounded(256));
        }
        out["filler.bin"] = filler;
        return out;
    }
    // Packs an image, points the program's own file at it and opens the window over it.
    void open(const QJsonObject& f, const QMap<QString, QByteArray>& content) {
        image = InstallerTest::packImage(homePath(), f, content);
        ASSERT_FALSE(image.path.isEmpty());
        openFile(image.path);
    }
    void openFile(const QString& path) {
        win::setModuleFileNameForTest(path);
        DataCenter::instance()->reloadForTest();
        Reporter::resetInstanceForTest();
        KibanaReporter::resetInstanceForTest();
        setReportingEnabled(false);
        QCoreApplication::removeTranslator(&translator);
        ASSERT_TRUE(DataCenter::instance()->languageOperator().InitTranslator(&translator, QString()));
        QCoreApplication::installTranslator(&translator);
        window = std::make_unique<MainWindow>();
        window->setScheduler([this](int ms, std::function<void()> call) {
            scheduled.push_back({ms, std::move(call)});
        });
        connect(window.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void connect(MainWindow* w) {
        QObject::connect(
            w, &MainWindow::progress, w, [this](int value) { progressSeen << value; }, Qt::QueuedConnection);
    }
    template <typename T>
    T* child(const char* name) const {
        T* found = window->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }
    void tickAgreement() {
        click(child<QCheckBox>("checkBox"));
        ASSERT_TRUE(child<QCheckBox>("checkBox")->isChecked());
    }
    QString boxText() const {
        DlgMessageBox* box = window->messageBox();
        if (box == nullptr || !box->isVisible()) {
            return QString();
        }
        return box->findChild<QLabel*>("textBrowser")->text();
    }
    // Answers the next modal box; its text lands in *text.
    void answerModal(bool accept, QString* text) {
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, accept, text] {
            auto* box = qobject_cast<DlgMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            *text = box->findChild<QLabel*>("textBrowser")->text();
            timer->stop();
            timer->deleteLater();
            box->findChild<QPushButton*>(accept ? "btnOk" : "btnCancel")->click();
        });
        timer->start();
    }
    // Fires the calls scheduled with the given delay.
    bool fire(int ms) {
        bool fired = false;
        for (size_t i = 0; i < scheduled.size();) {
            if (scheduled[i].first == ms) {
                auto call = std::move(scheduled[i].second);
                scheduled.erase(scheduled.begin() + long(i));
                call();
                fired = true;
            } else {
                ++i;
            }
        }
        return fired;
    }
    bool waitScheduled(int ms) {
        return waitFor(
            [&] {
                for (const auto& s : scheduled) {
                    if (s.first == ms) {
                        return true;
                    }
                }
                return false;
            },
            60000);
    }
    // Start pressed with the agreement ticked; returns once the done page shows.
    void installToTheEnd() {
        click(child<QPushButton>("btnStart"));
        ASSERT_TRUE(waitScheduled(500)) << "the registration job ends";
        fire(500);
        ASSERT_EQ(window->state(), MainWindow::Finished);
    }
    // Event action ids with their "type", in order.
    QList<QPair<int, int>> events() {
        QList<QPair<int, int>> out;
        for (const QJsonObject& line : sim.takeTelemetry()) {
            if (line["channel"].toString() == "event") {
                const QJsonObject log =
                    line["record"].toObject()["uploadContent"].toObject()["logInfo"].toObject();
                out << qMakePair(log["actionId"].toInt(), log["cBody"].toObject()["type"].toInt(-1));
            } else if (line["channel"].toString() == "kibana") {
                stepMessages << line["record"].toObject()["StepMsg"].toString();
            }
        }
        return out;
    }
    QList<int> eventIds() {
        QList<int> ids;
        for (const auto& e : events()) {
            ids << e.first;
        }
        return ids;
    }
    void saveShot(const QString& name) {
        QDir().mkpath(QStringLiteral(NIMBRA_BINARY_DIR "/screenshots"));
        EXPECT_TRUE(window->grab().save(QStringLiteral(NIMBRA_BINARY_DIR "/screenshots/") + name));
    }
    QStringList starts() {
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    static QString uninstallKey() { return InstallRegistry::uninstallKey("VeyraNimbra"); }
    static QString desktopEntry() { return win::shell::desktopFolder() + "/" + kLocalized + ".desktop"; }
    static QString autostartEntry() { return win::shell::autostartFolder() + "/VeyraNimbra.desktop"; }
    static QString runValue() {
        QString value;
        win::readRegistryString("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                "VeyraNimbra", &value);
        return value;
    }

    QTranslator translator;
    ServiceSimProcess sim;
    InstallerTest::PackedImage image;
    std::unique_ptr<MainWindow> window;
    std::vector<std::pair<int, std::function<void()>>> scheduled;
    QList<int> progressSeen;
    QStringList stepMessages;
    QString installDir;
    QString record;
};

TEST_F(InstallFlowTest, TheAgreementGatesTheStartAndEveryReport) {
    open(fields(), files());
    click(child<QPushButton>("btnStart"));
    EXPECT_EQ(boxText(), QString::fromUtf8("请先阅读并勾选用户协议、隐私政策、儿童隐私政策"));
    EXPECT_EQ(window->state(), MainWindow::Ready);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sim.takeRequests().isEmpty());

    // A licence link with the box unticked opens its page and sends nothing.
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    click(child<QPushButton>("btnPrivacyUrl"));
    QDesktopServices::unsetUrlHandler("http");
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].path(), "/agreement/privacy.html");
    EXPECT_TRUE(sim.takeRequests().isEmpty());

    // The box switches both channels on and off again.
    auto* box = child<QCheckBox>("checkBox");
    for (const bool on : {true, false}) {
        click(box);
        EXPECT_EQ(box->isChecked(), on);
        EXPECT_EQ(Reporter::instance()->eventReporter()->isEnabled(), on);
        EXPECT_EQ(KibanaReporter::instance()->isEnabled(), on);
    }
}

TEST_F(InstallFlowTest, InstallsRegistersAndStartsTheClient) {
    open(fields(), files());
    // An older desktop entry of another language and the installer's own configuration go.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    click(child<QCheckBox>("btnShowMore"));
    ASSERT_TRUE(waitFor([&] { return window->curHeight() == 550; }, 5000));
    EXPECT_EQ(child<QLineEdit>("lineEdit")->text(), installDir);
    EXPECT_TRUE(child<QLabel>("labelNeedSpace")->text().startsWith(QString::fromUtf8("所需空间：")));
    EXPECT_EQ(child<QLabel>("labelNeedSpace")->text(), QString::fromUtf8("所需空间：11MB"));
    EXPECT_TRUE(child<QLabel>("labelFreeSpace")->text().startsWith(QString::fromUtf8("可用空间： ")));
    EXPECT_TRUE(child<QLabel>("labelFreeSpace")->text().endsWith("GB"));
    click(child<QCheckBox>("autoRunCheckBox"));
    saveShot("installer_install_page.png");

    tickAgreement();
    installToTheEnd();
    EXPECT_EQ(window->pages()->currentIndex(), 2);
    QCoreApplication::processEvents();
    saveShot("installer_done_page.png");

    ASSERT_GE(progressSeen.size(), 6);
    EXPECT_EQ(progressSeen.mid(0, 2), (QList<int>{5, 10}));
    EXPECT_EQ(progressSeen.mid(progressSeen.size() - 4), (QList<int>{80, 90, 95, 100}));
    for (int i = 1; i < progressSeen.size(); ++i) {
        EXPECT_LE(progressSeen[i - 1], progressSeen[i]);
    }

    // The archive's files, the uninstall entry in its order and its size in KiB.
    EXPECT_TRUE(QFileInfo(installDir + "/Nimbra").isExecutable());
    EXPECT_EQ(QFileInfo(installDir + "/filler.bin").size(), files()["filler.bin"].size());
    EXPECT_EQ(win::registryValueNames(uninstallKey()),
              (QStringList{"DisplayIcon", "DisplayName", "DisplayVersion", "Publisher", "UninstallString",
                           "InstallPath", "ExeName", "URLInfoAbout", "EstimatedSize"}));
    qint64 size = 0;
    ASSERT_TRUE(win::readRegistryNumber(uninstallKey(), "EstimatedSize", &size));
    EXPECT_EQ(size, 1023);
    QString value;
    ASSERT_TRUE(win::readRegistryString(uninstallKey(), "DisplayIcon", &value));
    EXPECT_EQ(value, installDir + "/Nimbra");
    ASSERT_TRUE(win::readRegistryString(uninstallKey(), "InstallPath", &value));
    EXPECT_EQ(value, installDir);
    ASSERT_TRUE(win::readRegistryString(uninstallKey(), "DisplayVersion", &value));
    EXPECT_EQ(value, "3.6.1.743");

    // Shortcuts, autorun, firewall, shell refresh.
    EXPECT_EQ(win::shell::shortcutTarget(desktopEntry()), installDir + "/Nimbra");
    const QString menu = win::shell::programsFolder() + "/VeyraNimbra/";
    EXPECT_EQ(win::shell::shortcutTarget(menu + kLocalized + ".desktop"), installDir + "/Nimbra");
    EXPECT_EQ(win::shell::shortcutTarget(menu + QString::fromUtf8("卸载 ") + kLocalized + ".desktop"),
              installDir + "/uninstall.exe");
    EXPECT_EQ(runValue(), "\"" + QString(installDir + "/Nimbra").replace('/', '\\') + "\"");
    EXPECT_EQ(win::shell::shortcutTarget(autostartEntry()), installDir + "/Nimbra");
    auto policy = win::FirewallPolicy::open();
    ASSERT_NE(policy, nullptr);
    EXPECT_EQ(policy->rules().size(), 4);
    for (const auto& rule : policy->rules()) {
        EXPECT_EQ(rule->name(), kLocalized);
    }
    EXPECT_TRUE(win::shell::shellRefreshes().contains("setting Environment"));
    EXPECT_FALSE(QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)));

    // Telemetry once agreed: 603, 604, 605 type 1; run sends 606 and starts the stub in the folder.
    ASSERT_TRUE(waitFor([&] { return !progressSeen.isEmpty(); }));
    const QList<QPair<int, int>> seen = events();
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].first, 603);
    EXPECT_EQ(seen[1].first, 604);
    EXPECT_EQ(seen[2], qMakePair(605, 1));
    QSignalSpy exits(window.get(), &MainWindow::exitApp);
    click(child<QPushButton>("btnRun"));
    EXPECT_EQ(exits.count(), 1);
    EXPECT_EQ(eventIds(), QList<int>{606});
    ASSERT_TRUE(waitFor([&] { return !starts().isEmpty(); }));
    const QJsonObject start = QJsonDocument::fromJson(starts()[0].toUtf8()).object();
    EXPECT_EQ(start["cwd"].toString(), installDir);
    EXPECT_EQ(start["program"].toString(), installDir + "/Nimbra");
    EXPECT_TRUE(start["arguments"].toArray().isEmpty());
}

TEST_F(InstallFlowTest, ASecondInstallKeepsWhatItShouldAndDropsWhatItShould) {
    open(fields(), files());
    click(child<QCheckBox>("autoRunCheckBox"));
    tickAgreement();
    installToTheEnd();
    auto policy = win::FirewallPolicy::open();
    ASSERT_NE(policy, nullptr);
    for (const auto& rule : policy->rules()) {
        rule->setAction(0);
    }
    policy.reset();
    const QString earlierRun = runValue();
    ASSERT_FALSE(earlierRun.isEmpty());

    // Again without the desktop shortcut and autorun; an older entry under another language's name too.
    QJsonObject f = fields();
    f["I18nName"] = QJsonObject{{"zh-cn", kLocalized}, {"en-us", "Veyra Cloud"}};
    closeWindow();
    QFile older(win::shell::desktopFolder() + "/Veyra Cloud.desktop");
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.close();
    QFile unrelated(win::shell::desktopFolder() + "/Other.desktop");
    ASSERT_TRUE(unrelated.open(QIODevice::WriteOnly));
    unrelated.close();
    open(f, files());
    click(child<QCheckBox>("btnShowMore"));
    click(child<QCheckBox>("desktopLinkCheckBox"));
    ASSERT_FALSE(child<QCheckBox>("autoRunCheckBox")->isChecked());
    tickAgreement();
    QString question;
    answerModal(true, &question);
    installToTheEnd();
    EXPECT_EQ(question, QString::fromUtf8("您已安装相同版本云·Veyra，确定覆盖安装吗？"));
    EXPECT_FALSE(QFileInfo::exists(desktopEntry()));
    EXPECT_FALSE(older.exists());
    EXPECT_TRUE(unrelated.exists()) << "only entries named after the product go";
    EXPECT_EQ(runValue(), earlierRun);
    EXPECT_TRUE(QFileInfo::exists(autostartEntry()));
    policy = win::FirewallPolicy::open();
    ASSERT_EQ(policy->rules().size(), 4);
    for (const auto& rule : policy->rules()) {
        EXPECT_EQ(rule->action(), 1);
    }
}

TEST_F(InstallFlowTest, InstalledVersionQuestions) {
    struct Case {
        const char* installed;
        const char* package;
        const char* question;
    } cases[] = {
        {"2.0", "1.9.9", "您已安装更高版本云·Veyra，确定覆盖安装吗？"},
        {"3.6.1.743", "3.6.1.743", "您已安装相同版本云·Veyra，确定覆盖安装吗？"},
        {"2.0", "beta", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package);
        win::writeRegistryString(uninstallKey(), "DisplayVersion", c.installed);
        QJsonObject f = fields();
        f["Version"] = c.package;
        closeWindow();
        open(f, files());
        tickAgreement();
        QString question;
        if (*c.question != '\0') {
            answerModal(false, &question);
        }
        // The client holds its id, so a start that passes the question stops at the running-client box.
        PeerHolder client("Ostrel_Nimbra");
        click(child<QPushButton>("btnStart"));
        EXPECT_EQ(question, QString::fromUtf8(c.question));
        EXPECT_EQ(window->state(), MainWindow::Ready);
        EXPECT_EQ(boxText().isEmpty(), *c.question != '\0')
            << "declining stops before the running-client check";
        events();
    }
}

TEST_F(InstallFlowTest, ARunningClientIsAskedToQuitAndCheckedAgain) {
    open(fields(), files());
    tickAgreement();
    auto client = std::make_unique<PeerHolder>("Ostrel_Nimbra");
    click(child<QPushButton>("btnStart"));
    EXPECT_EQ(boxText(), QString::fromUtf8("客户端正在运行，继续安装将关闭客户端"));
    click(window->messageBox()->findChild<QPushButton*>("btnOk"));
    EXPECT_EQ(client->messages(), QStringList{"installer_quit"});
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].first, 1000);
    // Still running: the box again. Gone: the install starts.
    fire(1000);
    EXPECT_EQ(boxText(), QString::fromUtf8("客户端正在运行，继续安装将关闭客户端"));
    click(window->messageBox()->findChild<QPushButton*>("btnOk"));
    client.reset();
    fire(1000);
    EXPECT_EQ(window->state(), MainWindow::Installing);
    // The system's close (Alt+F4) is ignored while installing.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible()) << "Escape does not close it either";
    ASSERT_TRUE(waitScheduled(500));
    fire(500);
    ASSERT_EQ(window->state(), MainWindow::Finished);
    QSignalSpy exits(window.get(), &MainWindow::exitApp);
    click(child<QPushButton>("btnClose"));
    EXPECT_EQ(exits.count(), 1);
    EXPECT_TRUE(boxText().isEmpty()) << "close on the done page asks nothing";
}

TEST_F(InstallFlowTest, AClientUnderTheComposedIdIsAskedToQuitToo) {
    open(fields(), files());
    tickAgreement();
    auto client = std::make_unique<PeerHolder>("Ostrel_Nimbra_1001");
    click(child<QPushButton>("btnStart"));
    EXPECT_EQ(boxText(), QString::fromUtf8("客户端正在运行，继续卸载将关闭客户端"));
    click(window->messageBox()->findChild<QPushButton*>("btnOk"));
    EXPECT_EQ(client->messages(), QStringList{"installer_quit"});
    client.reset();
    ASSERT_TRUE(fire(1000));
    EXPECT_EQ(window->state(), MainWindow::Installing);
    ASSERT_TRUE(waitScheduled(500));
}

TEST_F(InstallFlowTest, CancellingAsksAndReports) {
    open(fields(), files());
    tickAgreement();
    QSignalSpy exits(window.get(), &MainWindow::exitApp);
    click(child<QPushButton>("btnClose"));
    EXPECT_EQ(boxText(), QString::fromUtf8("是否退出安装"));
    click(window->messageBox()->findChild<QPushButton*>("btnOk"));
    ASSERT_TRUE(waitFor([&] { return exits.count() == 1; }));
    EXPECT_EQ(eventIds(), QList<int>{607});
}

TEST_F(InstallFlowTest, ADamagedArchiveReturnsToTheInstallPage) {
    QMap<QString, QByteArray> content = files();
    content["vc_redist.x64.exe"] = "#!/bin/sh\necho ran >> \"$HOME/redist_ran\"\n";
    image = InstallerTest::packImage(homePath(), fields(), content);
    ASSERT_TRUE(InstallerTest::flipArchiveByte(image));
    openFile(image.path);
    click(child<QCheckBox>("btnShowMore"));
    click(child<QCheckBox>("desktopLinkCheckBox"));
    click(child<QCheckBox>("autoRunCheckBox"));
    tickAgreement();
    click(child<QPushButton>("btnStart"));
    ASSERT_TRUE(waitFor([&] { return window->state() == MainWindow::Ready; }, 60000));
    QCoreApplication::processEvents();
    const QString text = boxText();
    EXPECT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.contains("ERROR") || text.contains("Error")) << text.toStdString();
    EXPECT_EQ(window->pages()->currentIndex(), 0);
    EXPECT_FALSE(child<QCheckBox>("desktopLinkCheckBox")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("autoRunCheckBox")->isChecked());
    EXPECT_EQ(child<QLineEdit>("lineEdit")->text(), installDir);
    EXPECT_FALSE(QFileInfo::exists(homePath() + "/redist_ran")) << "no runtime over a failed extraction";
    const QList<QPair<int, int>> seen = events();
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), qMakePair(605, 2));
    ASSERT_TRUE(waitFor([&] {
        events();
        return stepMessages.contains("Unzip failed.");
    }));
    bool unzipError = false;
    for (const QString& m : stepMessages) {
        unzipError = unzipError || m.startsWith("Unzip error:");
    }
    EXPECT_TRUE(unzipError) << stepMessages.join('|').toStdString();
}

TEST_F(InstallFlowTest, ASilentSevenZipFailureFailsTheJob) {
    removeSevenZip();
    ASSERT_TRUE(QResource::registerResource(QStringLiteral(FAKE_7Z_RCC)));
    open(fields(), files());
    tickAgreement();
    click(child<QPushButton>("btnStart"));
    const bool back = waitFor([&] { return window->state() == MainWindow::Ready; }, 60000);
    QResource::unregisterResource(QStringLiteral(FAKE_7Z_RCC));
    restoreSevenZip();
    ASSERT_TRUE(back);
    QCoreApplication::processEvents();
    EXPECT_EQ(boxText(), QString::fromUtf8("解压客户端包体数据失败（7-Zip 退出码 2）"));
    ASSERT_TRUE(waitFor([&] {
        const QList<QPair<int, int>> seen = events();
        return !seen.isEmpty() && seen.last() == qMakePair(605, 2);
    }));
    ASSERT_TRUE(waitFor([&] {
        events();
        return stepMessages.contains("Unzip failed.");
    }));
}

TEST_F(InstallFlowTest, TheRuntimeRunsOnlyWhenMissing) {
    QMap<QString, QByteArray> content = files();
    content["vc_redist.x64.exe"] = "#!/bin/sh\necho ran >> \"$HOME/redist_ran\"\n";
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed);
        win::writeRegistryNumber(kRuntimeKey, "Installed", installed ? 1 : 0);
        QFile::remove(homePath() + "/redist_ran");
        closeWindow();
        open(fields(), content);
        tickAgreement();
        if (installed) {
            installToTheEnd();
        } else {
            QString question;
            answerModal(true, &question);
            installToTheEnd();
        }
        EXPECT_EQ(QFileInfo::exists(homePath() + "/redist_ran"), !installed);
    }
}

TEST_F(InstallFlowTest, AnArchiveWithoutTheLauncherFailsQuietly) {
    open(fields(), files(false));
    tickAgreement();
    TestSupport::QtMessageCapture capture;
    click(child<QPushButton>("btnStart"));
    ASSERT_TRUE(waitFor(
        [&] {
            QCoreApplication::processEvents();
            return window->state() == MainWindow::Ready && !events().isEmpty();
        },
        60000));
    EXPECT_TRUE(boxText().isEmpty());
    EXPECT_EQ(capture.count("Install failed: executable applicable not exist, " + installDir + "/Nimbra"), 1);
    EXPECT_EQ(capture.count("VC runtimes is installed: false"), 1);
    EXPECT_EQ(capture.count("Runtime redistributable not present, nothing to install."), 1);
}

TEST_F(InstallFlowTest, AnImageWithoutItsBlockRefusesToStart) {
    const QString plain = homePath() + "/not_an_image";
    ASSERT_TRUE(QFile::copy(QStringLiteral(STUB_CLIENT_PROGRAM), plain));
    openFile(plain);
    tickAgreement();
    // The configuration names no upload address; nothing is sent anywhere.
    setReportingEnabled(false);
    const int before = QThreadPool::globalInstance()->activeThreadCount();
    click(child<QPushButton>("btnStart"));
    EXPECT_EQ(window->state(), MainWindow::Ready);
    EXPECT_EQ(boxText(), QString::fromUtf8("安装包数据格式错误"));
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), before);
}

TEST_F(InstallFlowTest, TheInstallingPageShowsItsProgress) {
    open(fields(), files());
    window->pages()->setCurrentIndex(MainWindow::Installing);
    window->installingPage()->startRotation();
    window->installingPage()->setProgress(42);
    EXPECT_EQ(window->installingPage()->findChild<QLabel*>("labelTip")->text(),
              QString::fromUtf8("安装中 42%"));
    saveShot("installer_installing_page.png");
    window->installingPage()->setProgress(100);
    EXPECT_EQ(window->installingPage()->findChild<QLabel*>("labelTip")->text(),
              QString::fromUtf8("安装中 100%"));
}

}  // namespace

#include "InstallFlowTest.moc"
