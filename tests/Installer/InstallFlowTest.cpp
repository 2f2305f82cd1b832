/*
 * Drives the installer's window from the start click to the done page and checks what the player
 * sees, what is installed and what is reported. open() and openFile() point the process at an
 * image, reload the shared singletons and then build the window. Its jobs run on the global thread
 * pool, while its delayed calls are held in scheduled until a test runs them with fire().
 * closeWindow() lets the jobs end before the window goes. The simulator records the telemetry, and
 * events() takes it out, so a second call sees just what came after the first.
 */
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
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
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
#include "InstallerAppManager.h"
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
#include "WindowShape.h"

#include <unistd.h>

using InstallerTest::waitFor;

// The resource macros name functions at global scope.
static void removeSevenZip() {
    Q_CLEANUP_RESOURCE(seven_zip);
}
// Undoes removeSevenZip(). Without it, tests that run later in the same process would find no
// seven_zip resource.
static void restoreSevenZip() {
    Q_INIT_RESOURCE(seven_zip);
}

namespace {

// The flow is looked at on the X display when there is one.
const bool kOnX11 = [] {
    // The lambda runs while the globals are initialised, so the variable is in the environment by
    // the time main() starts.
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
// One byte short of 1 MiB. Divided by 1024 it gives 1023 and a remainder, so the size in KiB
// checked after an install tells rounding down (1023) from rounding up (1024).
constexpr qint64 kNeed = 1048575;

// Holds a single-instance id in a thread of its own and acknowledges every message.
class PeerHolder {
public:
    // Clears a socket left from an earlier run, starts the thread and waits for its listening
    // flag. Once the constructor returns, a test can press the start button at once and the
    // installer meets the held id.
    explicit PeerHolder(const QString& id) : path(QtLocalPeer::socketPathFor(id)) {
        QLocalServer::removeServer(path);
        worker = std::thread([this] { run(); });
        while (!listening.load()) {
            std::this_thread::yield();
        }
    }
    ~PeerHolder() { stop(); }
    void stop() {
        // After the join the thread is no longer joinable, so a second call, such as the
        // destructor's after an explicit stop(), does nothing.
        if (worker.joinable()) {
            done = true;
            worker.join();
        }
    }
    QStringList messages() {
        // The worker thread appends to the list, so it is copied under the lock.
        QMutexLocker lock(&mutex);
        return received;
    }

private:
    void run() {
        // The server and its sockets are made, used and destroyed in this thread, as Qt ties them
        // to the thread that created them.
        QLocalServer server;
        server.listen(path);
        listening = true;
        while (!done) {
            // Waits at most 20 ms at a time, so the loop sees done soon after stop() sets it.
            if (!server.waitForNewConnection(20)) {
                continue;
            }
            QLocalSocket* socket = server.nextPendingConnection();
            QByteArray bytes;
            // Up to 25 waits of 20 ms, half a second in all, for the 4-byte length in front of the
            // text. A connection that sends less, such as a bare probe, is dropped without a
            // record or an ack.
            for (int i = 0; i < 25 && bytes.size() < 4; ++i) {
                socket->waitForReadyRead(20);
                bytes += socket->readAll();
            }
            if (bytes.size() >= 4) {
                // The length comes with its highest byte first. For installer_quit the header is
                // 00 00 00 0E, which gives 14, and the loop below reads until 4 + 14 = 18 bytes
                // are there or a wait of 200 ms brings nothing.
                const quint32 length = (quint8(bytes[0]) << 24) | (quint8(bytes[1]) << 16) |
                                       (quint8(bytes[2]) << 8) | quint8(bytes[3]);
                while (quint32(bytes.size()) < 4 + length && socket->waitForReadyRead(200)) {
                    bytes += socket->readAll();
                }
                {
                    // Recorded before the ack is written, so a sender that has its ack can count
                    // on messages() showing the text.
                    QMutexLocker lock(&mutex);
                    received << QString::fromUtf8(bytes.mid(4, int(length)));
                }
                socket->write(QByteArray(1, QtLocalPeer::kAck));
                socket->waitForBytesWritten(200);
            }
            // The socket is a child of the server and would otherwise live until run() ends.
            // Deleting it here closes the connection before the next one is taken.
            delete socket;
        }
        server.close();
    }

    QString path;
    // Started in the constructor's body, when the members below already exist. Started from the
    // initializer list, run() could touch listening and the mutex before they are built.
    std::thread worker;
    std::atomic<bool> listening{false};
    std::atomic<bool> done{false};
    QMutex mutex;
    QStringList received;
};

// Takes the browser's place: QDesktopServices hands a URL to open() and starts no program, and the
// test reads urls afterwards. The slot is called by its name, so the class needs Q_OBJECT and the
// moc file included at the end of this source.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Shared ground of the flow tests. SetUp() makes no window, so a test calls open() or openFile()
// before the helpers that use one. A failed ASSERT inside a helper ends that helper and not the
// test, and GoogleTest allows it just in functions that return void.
class InstallFlowTest : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            // A proxy named in the environment could catch the requests meant for the local
            // simulator.
            qunsetenv(name);
        }
        qunsetenv("ProgramW6432");
        QFile style(":/qss/app.css");
        ASSERT_TRUE(style.open(QIODevice::ReadOnly));
        // The tests check positions and pixels, so the window has to be laid out with the style
        // sheet from the program's resources.
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
        ASSERT_TRUE(sim.start(QByteArray(), {"--deployment", kShippedDeployment}))
            << sim.errorOutput().toStdString();
        // QDir::homePath() reads HOME, so the folder is worked out after the base's SetUp() and
        // not in a member initializer.
        installDir = QDir::homePath() + "/.local/opt/VeyraNimbra";
        record = homePath() + "/client_starts.jsonl";
        qputenv("STUB_CLIENT_RECORD", record.toUtf8());
    }
    void TearDown() override {
        // The window and its jobs go first, while the data and the reporters they use are still in
        // place. Events they left in the queue are then handled before the singletons are reset.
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
        // These calls came from the window that is gone, so fire() must not find them when the
        // next one is open.
        scheduled.clear();
    }
    QJsonObject fields() const {
        QJsonObject f = InstallerTest::shippedFields(sim.url());
        // Names a further program for the firewall rules; files() packs a file called helper to go
        // with it.
        f["AdditionFirewallRules"] = QJsonArray{"helper"};
        return f;
    }
    // The stub client as the launcher, a helper and filler up to kNeed bytes in all.
    QMap<QString, QByteArray> files(bool withLauncher = true) const {
        QMap<QString, QByteArray> out;
        qint64 used = 0;
        if (withLauncher) {
            // A mark for the stub client. The real program's size is what counts towards the
            // total, so the mark has to end up as that program in the archive.
            out["Nimbra"] = "@stub";
            used += QFileInfo(QStringLiteral(STUB_CLIENT_PROGRAM)).size();
        }
        out["helper"] = "helper";
        used += 6;
        // The filler takes what is left of kNeed. With a stub of 48575 bytes and the 6 of helper
        // it is 1048575 - 48581 = 999994 bytes. The stub has to stay smaller than kNeed for this
        // to work. Without the launcher the filler grows, so the total is the same.
        QByteArray filler(int(kNeed - used), Qt::Uninitialized);
        // A fixed seed gives the same bytes on each call, so a test can call files() again to
        // compare. Random bytes hardly compress, which keeps the archive about as large as its
        // content.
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
        // The order matters. The file is named before the data is reloaded from it, the translator
        // is set up from the reloaded data, and it is installed before the window is built, so
        // that the window comes up with its texts translated.
        win::setModuleFileNameForTest(path);
        DataCenter::instance()->reloadForTest();
        Reporter::resetInstanceForTest();
        KibanaReporter::resetInstanceForTest();
        // Reporting starts switched off; ticking the agreement is what turns both channels on.
        setReportingEnabled(false);
        QCoreApplication::removeTranslator(&translator);
        ASSERT_TRUE(DataCenter::instance()->languageOperator().InitTranslator(&translator, QString()));
        QCoreApplication::installTranslator(&translator);
        window = std::make_unique<MainWindow>();
        // Takes over the window's delayed calls. Each one is held with its delay until a test
        // fires it, so a test neither sits out the delay nor races against it.
        window->setScheduler([this](int ms, std::function<void()> call) {
            scheduled.push_back({ms, std::move(call)});
        });
        connect(window.get());
        window->show();
        // Clicks and grabs need a window that is on screen, and click() sends its events to the
        // native handle.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void connect(MainWindow* w) {
        // Queued, so a value is recorded when the event loop gets to it and not when it is
        // emitted: process events before reading progressSeen. The window is the context object,
        // so the connection ends with it.
        QObject::connect(
            w, &MainWindow::progress, w, [this](int value) { progressSeen << value; }, Qt::QueuedConnection);
    }
    template <typename T>
    T* child(const char* name) const {
        T* found = window->findChild<T*>(QLatin1String(name));
        // EXPECT and not ASSERT, since this function returns a value. A null goes on to the
        // caller, and click() stops on it with its own check.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // A click where the player clicks: at the widget's place on its top-level window, which hands it to
    // whatever lies there. The widget must be the one there: not covered, not cut off.
    void click(QWidget* widget, QPoint at = QPoint(-1, -1)) {
        ASSERT_NE(widget, nullptr);
        QWidget* top = widget->window();
        // A negative x, which is the default, picks the centre of the widget.
        const QPoint local = at.x() < 0 ? widget->rect().center() : at;
        const QPoint pos = widget->mapTo(top, local);
        ASSERT_TRUE(top->rect().contains(pos)) << widget->objectName().toStdString();
        QWidget* there = top->childAt(pos);
        // A child lying inside the widget, such as a label on a button, counts as the widget.
        // Where no child lies at the point, childAt() gives null and the message says nothing is
        // there.
        ASSERT_TRUE(there == widget || widget->isAncestorOf(there))
            << widget->objectName().toStdString() << " is not at its place, "
            << (there != nullptr ? there->objectName().toStdString() : std::string("nothing")) << " is";
        ASSERT_NE(top->windowHandle(), nullptr);
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, pos);
    }
    // Opens the options area and waits until the window has grown to show it.
    void openOptions() {
        // The click toggles, so this is for closed options. With the options open it would close
        // them and the wait would run out.
        click(child<QCheckBox>("btnShowMore"));
        ASSERT_TRUE(waitFor([&] { return window->curHeight() == 550; }, 5000));
    }
    void tickAgreement() {
        // A click toggles, so call this while the box is unticked; the check below catches a
        // second call.
        click(child<QCheckBox>("checkBox"));
        ASSERT_TRUE(child<QCheckBox>("checkBox")->isChecked());
    }
    QString boxText() const {
        // An empty text stands for no box on screen, and tests use it to check that nothing was
        // asked.
        DlgMessageBox* box = window->messageBox();
        if (box == nullptr || !box->isVisible()) {
            return QString();
        }
        return box->findChild<QLabel*>("textBrowser")->text();
    }
    // Answers the next modal box; its text lands in *text.
    void answerModal(bool accept, QString* text) {
        // A modal box runs an event loop of its own inside the click that opened it, so the test
        // gets no turn until the box is answered. This timer fires in that inner loop and looks
        // for the box at 10 ms intervals. It goes on until a box comes, so arm it before the
        // click, just when a box will come, and keep text alive until then.
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, accept, text] {
            auto* box = qobject_cast<DlgMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            *text = box->findChild<QLabel*>("textBrowser")->text();
            // Stopped before the click, which may run more events and would otherwise let the
            // timer fire again. The text was read while the box was sure to exist.
            timer->stop();
            timer->deleteLater();
            auto* button = box->findChild<QPushButton*>(accept ? "btnOk" : "btnCancel");
            QTest::mouseClick(box->windowHandle(), Qt::LeftButton, {}, button->mapTo(box, button->rect().center()));
        });
        timer->start();
    }
    // Fires the calls scheduled with the given delay.
    bool fire(int ms) {
        bool fired = false;
        // The index stays put after an erase, as the next entry slides into its place. With delays
        // 500, 1000 and 500, fire(500) runs the first, steps over the 1000 and runs the last.
        for (size_t i = 0; i < scheduled.size();) {
            if (scheduled[i].first == ms) {
                // Taken out of the list before it runs, since the call may schedule another one
                // and move the vector's storage. A call added with the same delay is run in this
                // same pass.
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
    // After a failed install: the install page again with a notice over it.
    bool backWithNotice() {
        return waitFor(
            [&] {
                QCoreApplication::processEvents();
                // The state alone is not enough, as the tests read the notice right after this
                // returns.
                return window->state() == MainWindow::Ready && !boxText().isEmpty();
            },
            60000);
    }
    // Start pressed with the agreement ticked; returns once the done page shows.
    void installToTheEnd() {
        click(child<QPushButton>("btnStart"));
        // The work is done on the pool, and the 500 ms call held in scheduled is what brings up
        // the done page. An unticked agreement would leave this waiting for its full 60 seconds,
        // and a version question must have been given its answer with answerModal() beforehand.
        ASSERT_TRUE(waitScheduled(500)) << "the registration job ends";
        fire(500);
        ASSERT_EQ(window->state(), MainWindow::Finished);
    }
    // Event action ids with their "type", in order.
    QList<QPair<int, int>> events() {
        QList<QPair<int, int>> out;
        // Takes the lines recorded since the last call, so no event is seen twice. Step messages
        // met on the way are added to stepMessages, and some tests call this just to collect them
        // or to clear away earlier events.
        for (const QJsonObject& line : sim.takeTelemetry()) {
            if (line["channel"].toString() == "event") {
                const QJsonObject log =
                    line["record"].toObject()["uploadContent"].toObject()["logInfo"].toObject();
                // An event without a type gets -1, so it can't be mistaken for one of type 0.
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
    // The stub client's record has one JSON object per line and start. A file that does not exist
    // yet means no start so far, so a test can poll this.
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
    // Built by openFile() and dropped by closeWindow(). Declared after the translator and the
    // simulator, so it is destroyed before either of them.
    std::unique_ptr<MainWindow> window;
    // The delay in milliseconds with its call, in the order the window asked for them. In these
    // tests 1000 is the second look for a running client and 500 the step to the done page.
    std::vector<std::pair<int, std::function<void()>>> scheduled;
    // closeWindow() clears neither this list nor stepMessages, so what several windows of one test
    // send adds up.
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
    // A request sent in spite of the missing agreement gets its chance to go out before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sim.takeRequests().isEmpty());
    click(window->messageBox()->findChild<QPushButton*>("btnOk"));
    QCoreApplication::processEvents();

    // A licence link with the box unticked opens its page and sends nothing.
    UrlCatcher catcher;
    // The links use the http scheme, so they land in the catcher. The handler is taken back right
    // after the click, before the local catcher is destroyed.
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    click(child<QPushButton>("btnPrivacyUrl"));
    QDesktopServices::unsetUrlHandler("http");
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].path(), "/agreement/privacy.html");
    EXPECT_TRUE(sim.takeRequests().isEmpty());

    // The box switches both channels on and off again.
    auto* box = child<QCheckBox>("checkBox");
    // The box starts unticked, so the first click switches both channels on and the second
    // switches them off.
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
    openOptions();
    EXPECT_EQ(child<QLineEdit>("lineEdit")->text(), installDir);
    EXPECT_TRUE(child<QLabel>("labelNeedSpace")->text().startsWith(QString::fromUtf8("所需空间：")));
    EXPECT_EQ(child<QLabel>("labelNeedSpace")->text(), QString::fromUtf8("所需空间：11MB"));
    EXPECT_TRUE(child<QLabel>("labelFreeSpace")->text().startsWith(QString::fromUtf8("可用空间： ")));
    EXPECT_TRUE(child<QLabel>("labelFreeSpace")->text().endsWith("GB"));
    // Autorun starts unticked, so this click asks for it. The desktop shortcut is on by default
    // and is left alone.
    click(child<QCheckBox>("autoRunCheckBox"));
    saveShot("installer_install_page.png");

    tickAgreement();
    installToTheEnd();
    EXPECT_EQ(window->pages()->currentIndex(), 2);
    // Delivers the progress values still in the queue before they are compared below.
    QCoreApplication::processEvents();
    saveShot("installer_done_page.png");

    // The first two and the last four values are fixed steps, and with at least six values the two
    // slices do not overlap. Whatever lies between is checked just for never going back.
    ASSERT_GE(progressSeen.size(), 6);
    EXPECT_EQ(progressSeen.mid(0, 2), (QList<int>{5, 10}));
    EXPECT_EQ(progressSeen.mid(progressSeen.size() - 4), (QList<int>{80, 90, 95, 100}));
    for (int i = 1; i < progressSeen.size(); ++i) {
        EXPECT_LE(progressSeen[i - 1], progressSeen[i]);
    }

    // The archive's files, the uninstall entry in its order and its size in KiB.
    EXPECT_TRUE(QFileInfo(installDir + "/Nimbra").isExecutable());
    EXPECT_EQ(QFileInfo(installDir + "/filler.bin").size(), files()["filler.bin"].size());
    // No uninstall program ships here, so the entry names none.
    EXPECT_EQ(win::registryValueNames(uninstallKey()),
              (QStringList{"DisplayIcon", "DisplayName", "DisplayVersion", "Publisher", "InstallPath", "ExeName",
                           "URLInfoAbout", "EstimatedSize"}));
    qint64 size = 0;
    ASSERT_TRUE(win::readRegistryNumber(uninstallKey(), "EstimatedSize", &size));
    // 1048575 / 1024 is 1023 with a remainder, which is rounded down.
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
    EXPECT_EQ(QDir(menu).entryList(QDir::Files), QStringList{kLocalized + ".desktop"})
        << "no menu entry for an uninstall program that does not exist";
    // The Run value is the path in double quotes with its slashes turned round, so /home/x/Nimbra
    // is stored as \home\x\Nimbra between quotes.
    EXPECT_EQ(runValue(), "\"" + QString(installDir + "/Nimbra").replace('/', '\\') + "\"");
    EXPECT_EQ(win::shell::shortcutTarget(autostartEntry()), installDir + "/Nimbra");
    auto policy = win::FirewallPolicy::open();
    ASSERT_NE(policy, nullptr);
    EXPECT_EQ(policy->rules().size(), 4);
    for (const auto& rule : policy->rules()) {
        EXPECT_EQ(rule->name(), kLocalized);
    }
    EXPECT_TRUE(win::shell::shellRefreshes().contains("setting Environment"));
    // The folder was made before the install, so its absence shows that the install removed it.
    EXPECT_FALSE(QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)));

    // Telemetry once agreed: 603, 604, 605 type 1; run sends 606 and starts the stub in the folder.
    ASSERT_TRUE(waitFor([&] { return !progressSeen.isEmpty(); }));
    // Taken before the run button is pressed, so the later call sees the 606 of that click alone.
    const QList<QPair<int, int>> seen = events();
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].first, 603);
    EXPECT_EQ(seen[1].first, 604);
    EXPECT_EQ(seen[2], qMakePair(605, 1));
    QSignalSpy exits(window.get(), &MainWindow::exitApp);
    EXPECT_EQ(window->childAt(365, 325), child<QPushButton>("btnRun")) << "where scripts/demo-install clicks";
    click(child<QPushButton>("btnRun"));
    EXPECT_EQ(exits.count(), 1);
    EXPECT_EQ(eventIds(), QList<int>{606});
    // The client is a process of its own, and its record appears some time after the click.
    ASSERT_TRUE(waitFor([&] { return !starts().isEmpty(); }));
    const QJsonObject start = QJsonDocument::fromJson(starts()[0].toUtf8()).object();
    EXPECT_EQ(start["cwd"].toString(), installDir);
    EXPECT_EQ(start["program"].toString(), installDir + "/Nimbra");
    EXPECT_TRUE(start["arguments"].toArray().isEmpty());
}

TEST_F(InstallFlowTest, ASecondInstallKeepsWhatItShouldAndDropsWhatItShould) {
    open(fields(), files());
    openOptions();
    click(child<QCheckBox>("autoRunCheckBox"));
    tickAgreement();
    installToTheEnd();
    auto policy = win::FirewallPolicy::open();
    ASSERT_NE(policy, nullptr);
    // The actions are set to 0 so that finding 1 later shows the second install wrote the rules
    // anew. The count, 4 both times, shows that it added no doubles.
    for (const auto& rule : policy->rules()) {
        rule->setAction(0);
    }
    policy.reset();
    const QString earlierRun = runValue();
    ASSERT_FALSE(earlierRun.isEmpty());

    // Again without the desktop shortcut and autorun; an older entry under another language's name too.
    QJsonObject f = fields();
    // One product with two names: the install has to clear desktop entries under both.
    // Other.desktop matches neither and stays.
    f["I18nName"] = QJsonObject{{"zh-cn", kLocalized}, {"en-us", "Veyra Cloud"}};
    closeWindow();
    QFile older(win::shell::desktopFolder() + "/Veyra Cloud.desktop");
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.close();
    QFile unrelated(win::shell::desktopFolder() + "/Other.desktop");
    ASSERT_TRUE(unrelated.open(QIODevice::WriteOnly));
    unrelated.close();
    open(f, files());
    openOptions();
    // The shortcut is on by default, so this click turns it off, and the entry of the first
    // install should disappear. Autorun is treated differently: it is unticked this time too, yet
    // the value of the first install should stay.
    click(child<QCheckBox>("desktopLinkCheckBox"));
    ASSERT_FALSE(child<QCheckBox>("autoRunCheckBox")->isChecked());
    tickAgreement();
    QString question;
    // Armed before the start click. The same version is already installed, so that click opens the
    // modal question and does not return until it is answered.
    answerModal(true, &question);
    installToTheEnd();
    EXPECT_EQ(question, QString::fromUtf8("您已安装相同版本云·Veyra，确定覆盖安装吗？"));
    EXPECT_FALSE(QFileInfo::exists(desktopEntry()));
    // QFile::exists() looks the name up on disk again, so the closed object still tells whether
    // the file is there.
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
    // An installed version above the package's or equal to it brings a question. 2.0 counts as
    // above 1.9.9 although it has fewer parts. A package version that is not made of numbers,
    // beta, brings none.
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
        // Without a question there is no box to answer, and an armed timer would go on polling
        // after its text variable is gone.
        if (*c.question != '\0') {
            answerModal(false, &question);
        }
        // The client holds its id, so a start that passes the question stops at the running-client box.
        PeerHolder client("Ostrel_Nimbra");
        click(child<QPushButton>("btnStart"));
        EXPECT_EQ(question, QString::fromUtf8(c.question));
        EXPECT_EQ(window->state(), MainWindow::Ready);
        // After a declined question no further box may show. For beta the running-client box has
        // to show, which proves that the start got past the version check.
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
    // OK sends the quit message and asks for a second look after 1000 ms. The message alone does
    // not start the install.
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].first, 1000);
    // Still running: the box again. Gone: the install starts.
    fire(1000);
    EXPECT_EQ(boxText(), QString::fromUtf8("客户端正在运行，继续安装将关闭客户端"));
    click(window->messageBox()->findChild<QPushButton*>("btnOk"));
    // The holder's thread ends here and its server closes, so the second look finds nobody under
    // the id.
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
    // Just the id with the suffix is held, so the box proves that the installer looks for this one
    // as well as for the plain id.
    auto client = std::make_unique<PeerHolder>("Ostrel_Nimbra_1001");
    click(child<QPushButton>("btnStart"));
    EXPECT_EQ(boxText(), QString::fromUtf8("客户端正在运行，继续卸载将关闭客户端"));
    click(window->messageBox()->findChild<QPushButton*>("btnOk"));
    EXPECT_EQ(client->messages(), QStringList{"installer_quit"});
    client.reset();
    ASSERT_TRUE(fire(1000));
    EXPECT_EQ(window->state(), MainWindow::Installing);
    // Not fired, as the test needs the install to get no further than this; closeWindow() drops
    // the call.
    ASSERT_TRUE(waitScheduled(500));
}

TEST_F(InstallFlowTest, CancellingAsksAndReports) {
    open(fields(), files());
    tickAgreement();
    QSignalSpy exits(window.get(), &MainWindow::exitApp);
    click(child<QPushButton>("btnClose"));
    EXPECT_EQ(boxText(), QString::fromUtf8("是否退出安装"));
    click(window->messageBox()->findChild<QPushButton*>("btnOk"));
    // Nothing waits for telemetry after this, so the cancel event 607 has to be recorded by the
    // time the exit is signalled.
    ASSERT_TRUE(waitFor([&] { return exits.count() == 1; }));
    EXPECT_EQ(eventIds(), QList<int>{607});
}

TEST_F(InstallFlowTest, ADamagedArchiveReturnsToTheInstallPage) {
    QMap<QString, QByteArray> content = files();
    // If this script is run it leaves redist_ran in the home, so the missing file later shows that
    // the runtime was not started.
    content["vc_redist.x64.exe"] = "#!/bin/sh\necho ran >> \"$HOME/redist_ran\"\n";
    image = InstallerTest::packImage(homePath(), fields(), content);
    // The byte is flipped between packing and opening, which is why open() is not used here.
    ASSERT_TRUE(InstallerTest::flipArchiveByte(image));
    openFile(image.path);
    openOptions();
    // One option is moved from on to off and the other from off to on, so the checks after the
    // failure can tell kept choices from a page reset to its defaults.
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
    // 605 reports the end of an install: type 1 after a success, type 2 after a failure.
    EXPECT_EQ(seen.last(), qMakePair(605, 2));
    // Step messages use the other channel and can arrive later than the events. Calling events()
    // again and again moves them into stepMessages as they come.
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
    // 7-Zip is swapped for a fake that fails without a text of its own, so the notice has to be
    // built from the exit code, here 2.
    removeSevenZip();
    ASSERT_TRUE(QResource::registerResource(QStringLiteral(FAKE_7Z_RCC)));
    open(fields(), files());
    tickAgreement();
    click(child<QPushButton>("btnStart"));
    const bool back = waitFor([&] { return window->state() == MainWindow::Ready; }, 60000);
    // The real resource is put back before the ASSERT below, which would leave the test at once
    // and hand the fake on to later tests.
    QResource::unregisterResource(QStringLiteral(FAKE_7Z_RCC));
    restoreSevenZip();
    ASSERT_TRUE(back);
    QCoreApplication::processEvents();
    EXPECT_EQ(boxText(), QString::fromUtf8("解压客户端包体数据失败（7-Zip 退出码 2）"));
    // events() empties the record, so each try looks at what has come since the one before.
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
    // In the first round the registry marks the runtime as installed and the script must not run.
    // In the second round it must run.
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
            // The first round has installed the same version, so this start asks before it
            // overwrites.
            answerModal(true, &question);
            installToTheEnd();
        }
        EXPECT_EQ(QFileInfo::exists(homePath() + "/redist_ran"), !installed);
    }
}

TEST_F(InstallFlowTest, AnArchiveWithoutTheLauncherIsRefusedWithANotice) {
    // The filler makes up for the missing launcher, so this archive unpacks without an error and
    // fails just the check for the launcher.
    open(fields(), files(false));
    tickAgreement();
    TestSupport::QtMessageCapture capture;
    click(child<QPushButton>("btnStart"));
    ASSERT_TRUE(backWithNotice());
    EXPECT_EQ(boxText(), QString::fromUtf8("安装包已损坏，请重新下载"));
    EXPECT_EQ(capture.count("Install failed: executable applicable not exist, " + installDir + "/Nimbra"), 1);
    EXPECT_FALSE(QFileInfo::exists(installDir)) << "nothing of the archive is moved in";
    EXPECT_EQ(capture.count("VC runtimes is installed: false"), 0) << "no runtime over a refused archive";
}

TEST_F(InstallFlowTest, AnImageWithoutItsBlockRefusesToStart) {
    const QString plain = homePath() + "/not_an_image";
    // A plain program has no block at its end, so it serves as an installer that has lost its
    // data.
    ASSERT_TRUE(QFile::copy(QStringLiteral(STUB_CLIENT_PROGRAM), plain));
    openFile(plain);
    tickAgreement();
    // The configuration names no upload address; nothing is sent anywhere.
    setReportingEnabled(false);
    // An equal count before and after the click shows that no job was handed to the pool.
    const int before = QThreadPool::globalInstance()->activeThreadCount();
    click(child<QPushButton>("btnStart"));
    EXPECT_EQ(window->state(), MainWindow::Ready);
    EXPECT_EQ(boxText(), QString::fromUtf8("安装包数据格式错误"));
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), before);
}

// Every control of the agreement row, the options switch and the start button lies inside the visible
// part of the pages, and nothing covers it.
void expectControlsOnScreen(MainWindow* window, const char* when) {
    SCOPED_TRACE(when);
    QStackedWidget* stack = window->pages();
    // The pages' rectangle in window coordinates, cut to the window. A part of the stack that
    // reaches past the window's edge is not on screen and must not count as visible.
    const QRect visible = QRect(stack->mapTo(window, QPoint()), stack->size()).intersected(window->rect());
    for (const char* name : {"checkBox", "btnLicense", "btnPrivacyUrl", "btnChildrenUrl", "btnShowMore", "btnStart"}) {
        QWidget* control = window->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(control, nullptr) << name;
        const QRect place(control->mapTo(window, QPoint()), control->size());
        EXPECT_TRUE(control->isVisible()) << name;
        EXPECT_TRUE(visible.contains(place)) << name << " at " << place.y() << ".." << place.bottom()
                                             << ", the pages show " << visible.y() << ".." << visible.bottom();
        // Geometry alone would miss a control lying under another one; childAt() gives the topmost
        // widget at its centre.
        EXPECT_EQ(window->childAt(place.center()), control) << name;
    }
}

TEST_F(InstallFlowTest, TheAgreementRowAndTheOptionsSwitchShowAtTheStartSize) {
    open(fields(), files());
    ASSERT_EQ(window->size(), QSize(730, 420));
    // 20 pixels less than the window, which has a margin of 10 above and below its card.
    ASSERT_EQ(window->pages()->height(), 400);
    // The background lies at the top of the pages.
    EXPECT_EQ(child<QWidget>("frmBg")->mapTo(window->pages(), QPoint()), QPoint(0, 0));
    expectControlsOnScreen(window.get(), "at the start");
    // The places scripts/demo-install clicks.
    EXPECT_EQ(window->childAt(37, 380), child<QCheckBox>("checkBox"));
    EXPECT_EQ(window->childAt(365, 320), child<QPushButton>("btnStart"));
    QCoreApplication::processEvents();
    saveShot("installer_install_page_start.png");

    // Ticked by a click at its place; the picture shows the tick.
    auto* box = child<QCheckBox>("checkBox");
    const QRect boxPlace(box->mapTo(window.get(), QPoint()), box->size());
    // Grabbed before the click, so the comparison shows that the box is drawn differently and not
    // just that its state changed.
    const QImage unticked = window->grab(boxPlace).toImage();
    click(box);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(Reporter::instance()->eventReporter()->isEnabled());
    EXPECT_NE(window->grab(boxPlace).toImage(), unticked) << "the tick shows";
    saveShot("installer_install_page_agreed.png");

    // From the keyboard like any check box: Tab brings the focus to it, Space changes it.
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), box);
    QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(Reporter::instance()->eventReporter()->isEnabled());
    EXPECT_FALSE(KibanaReporter::instance()->isEnabled());
    QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    EXPECT_TRUE(box->isChecked());

    // The options add to the page below the background, which stays where it was.
    openOptions();
    EXPECT_EQ(child<QWidget>("frmBg")->mapTo(window->pages(), QPoint()), QPoint(0, 0));
    expectControlsOnScreen(window.get(), "with the options open");
    QWidget* options = child<QWidget>("frmShowMore");
    const QRect optionsPlace(options->mapTo(window.get(), QPoint()), options->size());
    EXPECT_TRUE(QRect(window->pages()->mapTo(window.get(), QPoint()), window->pages()->size()).contains(optionsPlace));
    // The background takes up 400 pixels and the options begin right under it. Opening them makes
    // the window 550 - 420 = 130 pixels higher.
    EXPECT_EQ(optionsPlace.top(), child<QWidget>("frmBg")->mapTo(window.get(), QPoint()).y() + 400);
    click(child<QCheckBox>("btnShowMore"));
    ASSERT_TRUE(waitFor([&] { return window->curHeight() == 420; }, 5000));
    expectControlsOnScreen(window.get(), "with the options closed again");
}

TEST_F(InstallFlowTest, AfterAFailedInstallThePageComesBackAsItWasLeft) {
    image = InstallerTest::packImage(homePath(), fields(), files());
    ASSERT_TRUE(InstallerTest::flipArchiveByte(image));
    openFile(image.path);
    // Ticked once for both rounds: the tick has to survive the first failure for the second start
    // to go through.
    tickAgreement();
    for (const bool optionsOpen : {false, true}) {
        SCOPED_TRACE(optionsOpen);
        if (optionsOpen) {
            openOptions();
        }
        click(child<QPushButton>("btnStart"));
        ASSERT_TRUE(backWithNotice());
        EXPECT_EQ(window->curHeight(), optionsOpen ? 550 : 420);
        EXPECT_EQ(window->height(), window->curHeight());
        EXPECT_EQ(child<QWidget>("frmShowMore")->isVisible(), optionsOpen);
        // The notice is closed first, as the checks below expect the controls free and the next
        // round has to press the start button.
        click(window->messageBox()->findChild<QPushButton*>("btnOk"));
        QCoreApplication::processEvents();
        expectControlsOnScreen(window.get(), optionsOpen ? "after a failure, options open" : "after a failure");
        if (optionsOpen) {
            QWidget* options = child<QWidget>("frmShowMore");
            const QRect place(options->mapTo(window.get(), QPoint()), options->size());
            EXPECT_TRUE(window->rect().contains(place));
        }
        events();
    }
}

TEST_F(InstallFlowTest, ASecondStartWhileTheRunningClientCheckWaitsStartsNothing) {
    open(fields(), files());
    tickAgreement();
    TestSupport::QtMessageCapture capture;
    auto client = std::make_unique<PeerHolder>("Ostrel_Nimbra");
    click(child<QPushButton>("btnStart"));
    ASSERT_EQ(boxText(), QString::fromUtf8("客户端正在运行，继续安装将关闭客户端"));
    click(window->messageBox()->findChild<QPushButton*>("btnOk"));
    // The client is gone before the second press, so that press would find no one running. Just
    // the check that is still pending keeps it from starting an install of its own.
    client.reset();
    ASSERT_EQ(scheduled.size(), 1u);
    // Within the second the check waits, the player presses the start again.
    click(child<QPushButton>("btnStart"));
    EXPECT_EQ(window->state(), MainWindow::Ready);
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    ASSERT_TRUE(fire(1000));
    EXPECT_EQ(window->state(), MainWindow::Installing);
    ASSERT_TRUE(waitScheduled(500));
    fire(500);
    ASSERT_EQ(window->state(), MainWindow::Finished);
    // A second install would show up as a further job, a scheduled call or a doubled log line. The
    // pool is emptied first so that none of these can turn up after the checks.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(scheduled.empty());
    EXPECT_EQ(capture.count("install start"), 1);
    EXPECT_EQ(capture.count("unzip finish"), 1);
    EXPECT_EQ(capture.count("install finish"), 1);
    const QList<int> ids = eventIds();
    EXPECT_EQ(ids.count(603), 1);
    EXPECT_EQ(ids.count(604), 1);
    EXPECT_EQ(ids.count(605), 1);
}

TEST_F(InstallFlowTest, EscapeAndCloseAskOnTheInstallPageAndEndOnTheDonePage) {
    open(fields(), files());
    tickAgreement();
    QSignalSpy exits(window.get(), &MainWindow::exitApp);
    // The lambdas read window when they are called and not when they are made, so the same table
    // serves the windows opened later in this test.
    const struct {
        const char* what;
        std::function<void()> send;
    } requests[] = {
        {"Escape", [&] { QTest::keyClick(window->windowHandle(), Qt::Key_Escape); }},
        {"close", [&] { window->close(); }},
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.what);
        request.send();
        EXPECT_TRUE(window->isVisible());
        ASSERT_EQ(boxText(), QString::fromUtf8("是否退出安装"));
        click(window->messageBox()->findChild<QPushButton*>("btnCancel"));
        QCoreApplication::processEvents();
        EXPECT_TRUE(boxText().isEmpty());
        EXPECT_EQ(exits.count(), 0);
        EXPECT_TRUE(window->isVisible());
    }
    EXPECT_TRUE(eventIds().isEmpty()) << "declining reports nothing";
    requests[0].send();
    click(window->messageBox()->findChild<QPushButton*>("btnOk"));
    ASSERT_TRUE(waitFor([&] { return exits.count() == 1; }));
    EXPECT_EQ(eventIds(), QList<int>{607});

    for (const auto& request : requests) {
        SCOPED_TRACE(request.what);
        closeWindow();
        // As if nothing were installed yet, so no version question comes.
        win::writeRegistryString(uninstallKey(), "DisplayVersion", QString());
        open(fields(), files());
        tickAgreement();
        installToTheEnd();
        // Takes away the events of the install, so the last check sees just what the request
        // itself sends.
        events();
        QSignalSpy ended(window.get(), &MainWindow::exitApp);
        request.send();
        EXPECT_EQ(ended.count(), 1);
        EXPECT_TRUE(boxText().isEmpty()) << "the done page asks nothing";
        EXPECT_TRUE(eventIds().isEmpty());
    }
}

// values[name] makes the entry before the value is read, so a name is in the map even if its text
// can't be read. Comparing two such maps therefore also finds names that were added or removed.
QMap<QString, QString> registryValues(const QString& key) {
    QMap<QString, QString> values;
    for (const QString& name : win::registryValueNames(key)) {
        win::readRegistryString(key, name, &values[name]);
    }
    return values;
}

// Gives the same empty result for a file that can't be opened and for an empty one, so callers
// that need content check for it.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(InstallFlowTest, ABadImageLeavesTheInstalledClientAsItWas) {
    // The player's installation, made by the installer.
    open(fields(), files());
    tickAgreement();
    installToTheEnd();
    closeWindow();
    events();
    // What is taken from here on is compared after each bad image: the installed files, the
    // uninstall entry, the menu entry and the names beside the install folder, where a leftover
    // working folder would show.
    const auto before = InstallerTest::snapshot(installDir);
    ASSERT_TRUE(before.count("Nimbra") == 1);
    const QMap<QString, QString> entry = registryValues(uninstallKey());
    const QString parent = QFileInfo(installDir).absolutePath();
    const QStringList beside = QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QByteArray menu = readFile(win::shell::programsFolder() + "/VeyraNimbra/" + kLocalized + ".desktop");
    ASSERT_FALSE(menu.isEmpty());

    QJsonObject newer = fields();
    newer["Version"] = "3.7.0";
    QMap<QString, QByteArray> content = files();
    // Differs from the installed launcher, so a file that slipped through would change the
    // snapshot.
    content["Nimbra"] = "#!/bin/sh\necho a newer client\n";
    const InstallerTest::PackedImage good = InstallerTest::packImage(homePath(), newer, content);
    content.remove("Nimbra");
    const InstallerTest::PackedImage noLauncher = InstallerTest::packImage(homePath(), newer, content);
    ASSERT_FALSE(good.path.isEmpty());
    ASSERT_FALSE(noLauncher.path.isEmpty());
    const QByteArray bytes = readFile(good.path);
    // The block's marker 123456789 is 0x075BCD15, stored lowest byte first. The search runs from
    // the end, as the same eight bytes may also occur in the program or the archive before it.
    const int block = bytes.lastIndexOf(QByteArray::fromHex("15CD5B0700000000"));
    ASSERT_GT(block, 0);
    QByteArray flipped = bytes;
    const int middle = int(good.archivePos + good.archiveSize / 2);
    // XOR with a value other than zero is sure to change the byte.
    flipped[middle] = char(flipped[middle] ^ 0x5A);
    // The block's archive size a little short: the numbers still fit the file.
    QByteArray shortArchive = bytes;
    {
        // The marker and the need space take 8 bytes each, so the archive size lies at block + 16,
        // lowest byte first. A size of 1536 (0x600), for example, would be written as 00 06 and
        // six zero bytes.
        const qint64 size = good.archiveSize - 512;
        for (int i = 0; i < 8; ++i) {
            shortArchive[block + 16 + i] = char((size >> (8 * i)) & 0xFF);
        }
    }
    const QString damaged = QString::fromUtf8("安装包已损坏，请重新下载");
    const QString unwritable = QString::fromUtf8("无法写入安装目录：");
    // The first three cases are refused before an install window exists; the other four start an
    // install that fails. A cut at block + 20 ends the file 4 bytes into the archive size, past a
    // marker that is still whole.
    const struct {
        const char* what;
        QByteArray image;
        bool refusedAtStart;  // else the install runs and fails
        QString notice;       // what the notice starts with; empty: 7-Zip's own text
        int failingMove;      // 0: every rename works
    } cases[] = {
        {"cut inside the archive", bytes.left(middle), true, damaged, 0},
        {"cut inside the block", bytes.left(block + 20), true, damaged, 0},
        {"a configuration under another key", InstallerTest::underAnotherKey(bytes), true, damaged, 0},
        {"a flipped byte in the archive", flipped, false, QString(), 0},
        {"an archive size in the block cut short", shortArchive, false, QString::fromUtf8("安装包数据格式错误"), 0},
        {"an archive without the launcher", readFile(noLauncher.path), false, damaged, 0},
        {"a rename that fails halfway", bytes, false, unwritable, 4},
    };
    bool shot = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.image.isEmpty());
        QDir().mkpath(homePath() + "/download");
        const QString path = homePath() + "/download/Kestrin_setup";
        QFile::remove(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.image);
        // Closed, and so flushed to disk, before the installer reads the file.
        file.close();
        win::setModuleFileNameForTest(path);
        DataCenter::instance()->reloadForTest();
        Reporter::resetInstanceForTest();
        KibanaReporter::resetInstanceForTest();

        // The manager chooses between the install window and the notice of a damaged image, so
        // these cases go through it and not through open(). The window it makes keeps its own
        // scheduler.
        InstallerAppManager manager;
        manager.showApp();
        QString notice;
        if (c.refusedAtStart) {
            EXPECT_EQ(manager.installWindow(), nullptr);
            DlgMessageBox* box = manager.damagedImageBox();
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->isVisible());
            // Read before the click, which takes the box away.
            notice = box->findChild<QLabel*>("textBrowser")->text();
            click(box->findChild<QPushButton*>("btnOk"));
            EXPECT_EQ(manager.damagedImageBox(), nullptr) << "closing the notice ends the installer";
        } else {
            MainWindow* w = manager.installWindow();
            ASSERT_NE(w, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
            if (c.failingMove > 0) {
                // A std::function may be copied, so the copies share one counter through the
                // pointer. It is atomic because the moves may be made on a pool thread.
                auto moves = std::make_shared<std::atomic<int>>(0);
                w->setMover([moves, fail = c.failingMove](const QString& from, const QString& to) {
                    // The fourth call fails without renaming anything, while those before and
                    // after it work. The install is left with some moves done, and the calls that
                    // put them back can succeed.
                    return ++*moves != fail && StagedExtraction::renamePath(from, to);
                });
            }
            click(w->findChild<QCheckBox*>("checkBox"));
            click(w->findChild<QPushButton*>("btnStart"));
            ASSERT_TRUE(waitFor(
                [&] {
                    QCoreApplication::processEvents();
                    return w->state() == MainWindow::Ready && w->messageBox() != nullptr &&
                           w->messageBox()->isVisible();
                },
                60000));
            // No job may still be at work on the folders when they are compared below.
            QThreadPool::globalInstance()->waitForDone();
            notice = w->messageBox()->findChild<QLabel*>("textBrowser")->text();
            if (!shot) {
                QDir().mkpath(QStringLiteral(NIMBRA_BINARY_DIR "/screenshots"));
                EXPECT_TRUE(w->grab().save(QStringLiteral(NIMBRA_BINARY_DIR "/screenshots/installer_failed_notice.png")));
                shot = true;
            }
        }
        // An empty notice in the table stands for 7-Zip's own text, of which just the beginning is
        // checked.
        if (c.notice.isEmpty()) {
            EXPECT_TRUE(notice.startsWith("ERROR")) << notice.toStdString();
        } else {
            EXPECT_TRUE(notice.startsWith(c.notice)) << notice.toStdString();
        }
        EXPECT_EQ(InstallerTest::snapshot(installDir), before);
        EXPECT_EQ(registryValues(uninstallKey()), entry);
        EXPECT_EQ(QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), beside);
        EXPECT_EQ(readFile(win::shell::programsFolder() + "/VeyraNimbra/" + kLocalized + ".desktop"), menu);
        manager.releaseApp();
        // Carries out pending deleteLater() calls, which processEvents() outside an event loop
        // leaves alone, so widgets of this case do not live on into the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        events();
    }
}

TEST_F(InstallFlowTest, AFolderThatCannotBeMadeIsNamedInTheNotice) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into every folder";
    }
    const QString locked = homePath() + "/locked";
    ASSERT_TRUE(QDir().mkpath(locked));
    // The folder can be read and entered but not written, so making a folder inside it fails.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // An InstallPath already in the registry becomes the target folder in place of the default.
    win::writeRegistryString(uninstallKey(), "InstallPath", locked + "/VeyraNimbra");
    open(fields(), files());
    tickAgreement();
    click(child<QPushButton>("btnStart"));
    const bool back = backWithNotice();
    // Made writable again before the ASSERT can leave the test, so that the home can be cleaned
    // up.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(back);
    EXPECT_EQ(boxText(), QString::fromUtf8("无法写入安装目录：") + locked + "/VeyraNimbra");
    EXPECT_TRUE(QDir(locked).isEmpty());
}

// The X server's pixels of a screen area.
QImage screenPixels(const QRect& area) {
    // Window 0 means the whole screen, so this shows what is really visible there, with other
    // windows included. QWidget::grab() would draw just the widget itself.
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

TEST_F(InstallFlowTest, WithoutACompositingManagerTheWindowsAreShapedToTheirCards) {
    if (!kOnX11) {
        GTEST_SKIP() << "needs the X display";
    }
    // The tests' display has no compositing manager; a plain window of one colour stands for the desktop.
    const QColor desktopColour(0x3A, 0x6E, 0xA5);
    QWidget desktop(nullptr, Qt::FramelessWindowHint);
    QPalette palette = desktop.palette();
    palette.setColor(QPalette::Window, desktopColour);
    desktop.setPalette(palette);
    desktop.setAutoFillBackground(true);
    // Large enough for the window and 20 pixels around it. The window covers x 1150 to 1879, so
    // the picture ends at 1899, which is also this widget's last column: 1100 + 800 - 1.
    desktop.setGeometry(1100, 560, 800, 500);
    desktop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop));
    open(fields(), files());
    EXPECT_FALSE(window->isTranslucent());
    EXPECT_FALSE(window->testAttribute(Qt::WA_TranslucentBackground));
    window->move(1150, 600);
    window->raise();

    // The window is its card: the white frame inside the 10-pixel margin.
    const QRect card(10, 10, 710, 400);
    // The shape is read back from the X server, and polled because the request reaches it some
    // time after the window shows.
    ASSERT_TRUE(waitFor([&] { return InstallerTest::windowShape(window->winId()) == QRegion(card); }, 5000))
        << "shape " << InstallerTest::windowShape(window->winId()).boundingRect().width();
    QImage seen;
    const QRect area(window->pos(), window->size());
    ASSERT_TRUE(waitFor(
        [&] {
            seen = screenPixels(area);
            // One point in the left margin and one at the top right, both outside the card.
            return !seen.isNull() && seen.pixelColor(3, 200) == desktopColour &&
                   seen.pixelColor(726, 3) == desktopColour;
        },
        5000))
        << "the margin shows what lies below";
    const QImage drawn = window->grab().toImage();
    // The first two points are the card's own corners: it starts at 10, 10 and its last pixel is
    // 10 + 710 - 1 = 719 across and 10 + 400 - 1 = 409 down.
    for (const QPoint& p : {QPoint(10, 10), QPoint(719, 409), QPoint(365, 200), QPoint(12, 380)}) {
        EXPECT_EQ(seen.pixelColor(p), drawn.pixelColor(p)) << p.x() << "," << p.y();
    }
    // The screenshot once the desktop has painted what the window left when it moved.
    const QRect around = area.adjusted(-20, -20, 20, 20);
    ASSERT_TRUE(waitFor(
        [&] {
            seen = screenPixels(around);
            return seen.pixelColor(0, 0) == desktopColour && seen.pixelColor(around.width() - 1, 0) == desktopColour &&
                   seen.pixelColor(0, around.height() - 1) == desktopColour;
        },
        5000));
    QDir().mkpath(QStringLiteral(NIMBRA_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(seen.save(QStringLiteral(NIMBRA_BINARY_DIR "/screenshots/installer_install_page_x11.png")));

    // The box: its card with the corners rounded, nothing black around it, the page dimmed below it.
    const QPoint onPage(100, 100);
    // Taken before the notice opens, to compare with the same point once the mask lies over the
    // page.
    const QColor undimmed = screenPixels(QRect(area.topLeft() + onPage, QSize(1, 1))).pixelColor(0, 0);
    window->showNotice(QString::fromUtf8("安装包已损坏，请重新下载"));
    DlgMessageBox* box = window->messageBox();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    EXPECT_FALSE(box->isTranslucent());
    const QRect boxCard(10, 10, box->width() - 20, box->height() - 20);
    QRegion shape;
    ASSERT_TRUE(waitFor(
        [&] {
            shape = InstallerTest::windowShape(box->winId());
            // Cutting the corners does not change the bounding rectangle, so this waits for the
            // shape without depending on the rounding.
            return shape.boundingRect() == boxCard;
        },
        5000));
    for (const QPoint& corner : {boxCard.topLeft(), boxCard.topRight(), boxCard.bottomLeft(), boxCard.bottomRight()}) {
        EXPECT_FALSE(shape.contains(corner)) << "rounded at " << corner.x() << "," << corner.y();
    }
    // Four pixels along either edge the card is filled, which limits how far the rounding may
    // reach.
    EXPECT_TRUE(shape.contains(boxCard.topLeft() + QPoint(4, 0)));
    EXPECT_TRUE(shape.contains(boxCard.topLeft() + QPoint(0, 4)));
    EXPECT_TRUE(shape.contains(boxCard.center()));
    const QRect boxArea(box->pos(), box->size());
    ASSERT_TRUE(waitFor(
        [&] {
            seen = screenPixels(boxArea);
            // Waits for the content to be painted, as the shape can be in place before it.
            return !seen.isNull() && seen.pixelColor(boxCard.topLeft() + QPoint(8, 2)) == QColor(Qt::white);
        },
        5000));
    // All three lie outside the shape: a point in the top left margin, the cut corner and a point
    // in the right margin, 4 pixels from the edge.
    for (const QPoint& p : {QPoint(3, 3), boxCard.topLeft(), QPoint(box->width() - 4, box->height() / 2)}) {
        EXPECT_NE(seen.pixelColor(p), QColor(Qt::black)) << p.x() << "," << p.y();
    }
    ASSERT_TRUE(waitFor(
        [&] { return screenPixels(QRect(area.topLeft() + onPage, QSize(1, 1))).pixelColor(0, 0) != undimmed; }, 5000))
        << "the mask dims the page";
    EXPECT_TRUE(screenPixels(around).save(QStringLiteral(NIMBRA_BINARY_DIR "/screenshots/installer_message_box_x11.png")));
}

TEST_F(InstallFlowTest, TheInstallingPageShowsItsProgress) {
    open(fields(), files());
    // No install runs here. The page is brought up and driven directly, with
    // MainWindow::Installing as its index in the stack.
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
