/*
 * Runs the cookie, announcement, red dot and background picture runners against a simulated
 * service, and checks the calls they make on recording doubles, the requests they send and the
 * files they leave. A test scripts the replies with scenario(), starts the service, then either
 * runs a bare runner inside Watched or lets the business process start one through startRoad() or
 * makeProcess(). Results arrive through the event loop, so the tests wait on a condition before
 * they read the logs. ConfigCenter and BusinessDataSource are shared between tests, so the fixture
 * resets the values used here before and after each one.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHideEvent>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QWidget>

#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/Runner/Client/GetCookieRunner.h"
#include "Business/Runner/Client/RefreshAnnouncementInfoRunner.h"
#include "Business/Runner/Client/RefreshAnnouncementRedDotRunner.h"
#include "Business/Runner/Client/UpdateBgPictureRunner.h"
#include "Config/ConfigCenter.h"
#include "EnvironmentSelector.h"
#include "LogCapture.h"
#include "StartChainFixture.h"
#include "Utils/PathHelper.h"
#include "gamer/gamer.pb.h"

namespace {

using namespace BusinessTest;

// The same path text is both the key of a scripted route and the filter given to requestsTo(), so
// a path changed here moves both together.
constexpr char kCookiePath[] = "account/auth/api/getCookieAccountInfoByGameToken";
constexpr char kAnnouncementPath[] = "bz6w_nq_cn/gamer/api/getAnnouncementInfo";
constexpr char kAlertAnnPath[] = "common/nmbr_cn/announcement/api/getAlertAnn";
constexpr char kUiConfigPath[] = "bz6w_nq_cn/gamer/api/getUIConfig";
constexpr char kDomain[] = ".web.nimbra.test";

// A runner made and ended as the business process does: run, then deleted after finishedBusiness.
template <typename Runner>
struct Watched {
    // The runner is the context object of these connections, so they end with it. The lambdas
    // capture this, which is why a Watched must not be moved or copied while its runner lives.
    Watched() : runner(new Runner()), alive(runner) {
        QObject::connect(runner, &BusinessAbstractRunner::finishedBusiness, runner, [this] {
            ++finished;
            // Deletion is deferred because the signal is still being emitted by the runner at this
            // point. The object goes away on a later turn of the event loop, and alive turns null
            // then.
            runner->deleteLater();
        });
        // Both login-state and maintenance signals add to the one counter, so a test that expects
        // zero rules out both.
        QObject::connect(runner, &BusinessAbstractRunner::hittingLoginStateFailed, runner,
                         [this](QString) { ++hitting; });
        QObject::connect(runner, &BusinessAbstractRunner::hittingAppMaintenance, runner,
                         [this](QString) { ++hitting; });
    }
    // After the deferred deletion alive is null and this deletes nothing. If the test leaves
    // early, or the runner still waits, the runner is destroyed here, before the counters its
    // lambdas write to.
    ~Watched() { delete alive.data(); }
    // Dangles once the deferred deletion has run, so read alive or the counters after a wait that
    // lets the runner finish.
    Runner* runner;
    QPointer<Runner> alive;
    int finished = 0;
    int hitting = 0;
};

// Builds the text the double records for one cookie. The comparison is on whole strings, so the
// path and the two empty trailing arguments are checked too.
QString cookieCall(const QString& name, const QString& value) {
    return QStringLiteral("OstrelSDKWrapper::setWebViewCookie(%1, %2, %3, /, , )").arg(name, value, kDomain);
}

// A missing name and an empty value both come back as an empty string, so a caller that must tell
// them apart needs another check.
QString queryValue(const QJsonObject& request, const QString& name) {
    return QUrlQuery(request["query"].toString()).queryItemValue(name, QUrl::FullyDecoded);
}

class LauncherRunners : public StartChainTest {
protected:
    // The reset follows the base set-up here and comes before the base tear-down below, so it runs
    // while the base fixture is in place both times.
    void SetUp() override {
        StartChainTest::SetUp();
        resetAnnouncement();
    }
    void TearDown() override {
        resetAnnouncement();
        StartChainTest::TearDown();
    }
    // No tip seen, and a stored announcement that every test reply differs from.
    void resetAnnouncement() {
        ConfigCenter::instance()->setAnnouncementTipsId(0);
        ConfigCenter::instance()->setAnnouncementTipsVisible(false);
        ConfigCenter::instance()->setBackgroundPictureFilename(QString());
        gamer::GetAnnouncementInfoResp none;
        none.set_title("reset");
        BusinessDataSource::instance()->setAnnouncementInfo(none);
    }

    // A scenario of routes (path to step JSON) and static files (path below the host to local file).
    static QByteArray scenario(const QMap<QString, QJsonValue>& routes,
                               const QMap<QString, QString>& files = {}) {
        // The result has the form {"routes": {path: step}, "static": {"files": {path: local
        // file}}}. An object as a step answers repeated requests alike, while an array hands its
        // entries to successive requests in order.
        QJsonObject routeTable;
        for (auto it = routes.constBegin(); it != routes.constEnd(); ++it) {
            routeTable.insert(it.key(), it.value());
        }
        QJsonObject fileTable;
        for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
            fileTable.insert(it.key(), it.value());
        }
        return QJsonDocument(
                   QJsonObject{{"routes", routeTable}, {"static", QJsonObject{{"files", fileTable}}}})
            .toJson(QJsonDocument::Compact);
    }

    // Returns false at once if run() refuses to start. Otherwise it waits for finishedBusiness,
    // which may already have been counted inside run(). The wait can also delete the runner, so
    // callers go on with the counters and the logs only.
    template <typename Runner>
    bool runToEnd(Watched<Runner>& watched) {
        if (!watched.runner->run()) {
            return false;
        }
        return waitFor([&watched] { return watched.finished > 0; });
    }

    // Keeps the recorded order, so comparing the whole list checks both the sequence of the calls
    // and that no other home page call was made.
    QStringList homePageCalls() const {
        QStringList found;
        for (const QString& call : calls()) {
            if (call.startsWith("HomePageDataController::")) {
                found << call;
            }
        }
        return found;
    }

    QTemporaryDir files;
};

// Cookie.

TEST_F(LauncherRunners, CookieRepliesSetBothCookiesAndTheRequestCarriesTheWholeOpenId) {
    ASSERT_TRUE(startSim(
        scenario({{kCookiePath, QJsonObject{{"data", QJsonObject{{"uid", "12"}, {"cookie_token", "t"}}}}}})));
    // The ids step past the integer limits: 2147483648 is one more than a signed 32-bit value
    // holds, 4294967297 would shrink to 1 in 32 bits, and 18446744073709551615 is the largest
    // unsigned 64-bit value. The request must carry all the digits.
    const struct {
        const char* openId;
    } table[] = {{"12"}, {"2147483648"}, {"4294967297"}, {"18446744073709551615"}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.openId);
        // Calls and requests pile up over the rows, and the checks below expect exactly two calls
        // and one request, so both records are emptied first.
        doubles.log.clear();
        seenRequests.clear();
        doubles.facade.signIn["open_id"] = row.openId;
        doubles.facade.signIn["channel_token"] = "channel-7";
        Watched<GetCookieRunner> cookie;
        ASSERT_TRUE(runToEnd(cookie));
        // The account_id cookie comes from the uid in the reply and not from the sign-in: it is 12
        // in the row with 4294967297 as well.
        EXPECT_EQ(calls(), QStringList({cookieCall("account_id", "12"), cookieCall("cookie_token", "t")}));
        const QList<QJsonObject> sent = requestsTo(kCookiePath);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(queryValue(sent[0], "account_id"), row.openId);
        EXPECT_EQ(queryValue(sent[0], "game_token"), "channel-7");
    }
}

TEST_F(LauncherRunners, ACookieRunnerWithANonNumericOpenIdSendsNothingAndABusinessCodeLogsOnly) {
    ASSERT_TRUE(
        startSim(scenario({{kCookiePath, QJsonObject{{"retcode", 100}, {"message", "token expired"}}}})));
    // Only plain digits that fit in 64 unsigned bits pass. The list has an empty id, a trailing
    // letter, a sign, a leading space and 18446744073709551616, which is one above the largest
    // value.
    for (const char* openId : {"", "12a", "-12", " 12", "18446744073709551616"}) {
        SCOPED_TRACE(openId);
        doubles.facade.signIn["open_id"] = openId;
        TestSupport::LogCapture logs;
        Watched<GetCookieRunner> cookie;
        // A refused id is no failure to start: run() still returns true and the runner still
        // finishes, so whoever owns it can let it go.
        ASSERT_TRUE(runToEnd(cookie));
        EXPECT_EQ(logs.count("Get cookie operator failed: "), 1);
        EXPECT_TRUE(requestsTo(kCookiePath).isEmpty());
    }
    doubles.facade.signIn["open_id"] = "12";
    TestSupport::LogCapture logs;
    Watched<GetCookieRunner> cookie;
    ASSERT_TRUE(runToEnd(cookie));
    EXPECT_EQ(logs.count("Get cookie operator failed: token expired."), 1);
    EXPECT_EQ(cookie.hitting, 0);
    // The requests were not cleared after the loop, so a total of one also shows that none of the
    // five refused ids reached the service. The cookie count below covers the whole test in the
    // same way.
    EXPECT_EQ(requestsTo(kCookiePath).size(), 1);
    EXPECT_EQ(doubles.log.count("OstrelSDKWrapper::setWebViewCookie"), 0);
}

TEST_F(LauncherRunners, ACookieFailureThroughTheProcessLogsNobodyOut) {
    ASSERT_TRUE(startRoad(scenario({{kCookiePath, QJsonObject{{"retcode", 100}, {"message", "expired"}}}})));
    doubles.facade.signIn["open_id"] = "12";
    TestSupport::LogCapture logs;
    process->startCookieRunner();
    ASSERT_TRUE(waitFor([&logs] { return logs.count("Get cookie operator failed: expired.") == 1; }));
    // Gives queued signals one more turn to arrive. Without it the two zero counts could pass
    // merely because a logout or a box was still on its way.
    QCoreApplication::processEvents();
    EXPECT_EQ(doubles.log.count("OstrelSDKWrapper::logoutWithoutConfirm"), 0);
    EXPECT_EQ(doubles.log.count("MainWindowDataController::showSingleButtonMessageBox"), 0);
}

// Announcements.

class Announcements : public LauncherRunners {
protected:
    // Saves a real image, since the runner downloads and stores it like any other. A test must
    // still list iconFile in the static files of its scenario to have it served.
    void SetUp() override {
        LauncherRunners::SetUp();
        QImage icon(8, 8, QImage::Format_ARGB32);
        icon.fill(Qt::red);
        iconFile = files.filePath("icon.png");
        ASSERT_TRUE(icon.save(iconFile));
    }
    // An announcement reply whose window runs from a minute ago for the given seconds.
    QJsonObject reply(int id, const QString& icon, int fontStyle = 0, int seconds = 3600) const {
        // Times are taken from the test's own clock, so ticks.advance() can carry a test past
        // end_time without real waiting. With the default of 3600 seconds the window spans 3660
        // seconds, of which 60 have passed.
        const qint64 now = ticks.nowSecs();
        return QJsonObject{{"data", QJsonObject{{"id", id},
                                                {"title", "Tonight"},
                                                {"words", "Maintenance at ten"},
                                                {"icon", icon},
                                                {"start_time", QString::number(now - 60)},
                                                {"end_time", QString::number(now + seconds)},
                                                {"font_style", fontStyle}}}};
    }
    // Clears the call log first, so homePageCalls() afterwards shows this refresh alone. The
    // requests are kept, which lets a test count downloads over several refreshes.
    bool refreshInfo() {
        doubles.log.clear();
        Watched<RefreshAnnouncementInfoRunner> info;
        info.runner->setHomePageDataController(&doubles.homePage);
        return runToEnd(info);
    }
    // The cached file takes the last segment of the icon's address as its name, here icon.png from
    // static/icon.png.
    QString cachedIcon() const { return QDir(PathHelper::cacheDir()).filePath("icon.png"); }

    QString iconFile;
};

TEST_F(Announcements, ANewTipIsStoredShownWithItsIconOnceAndClearedAfterItsEnd) {
    // The reply is built once, before the service starts, so later refreshes get the same id and
    // the same end time while the clock moves on.
    ASSERT_TRUE(startSim(scenario({{kAnnouncementPath, reply(7, "${host}static/icon.png")}},
                                  {{"static/icon.png", iconFile}})));
    ASSERT_TRUE(refreshInfo());
    ConfigCenter* config = ConfigCenter::instance();
    EXPECT_EQ(config->announcementTipsId(), 7);
    EXPECT_TRUE(config->announcementTipsVisible());
    EXPECT_TRUE(QFileInfo::exists(cachedIcon()));
    // The icon has to be set before the tip is shown. A downloaded icon is passed as 0 with its
    // path, while the default icon is passed as 1 with an empty path.
    EXPECT_EQ(
        homePageCalls(),
        QStringList({QStringLiteral("HomePageDataController::setAnnouncementIcon(0, %1)").arg(cachedIcon()),
                     "HomePageDataController::showAnnouncementTips(Maintenance at ten, 1)"}));
    EXPECT_EQ(requestsTo("static/icon.png").size(), 1);

    // The same reply again changes nothing.
    ASSERT_TRUE(refreshInfo());
    EXPECT_TRUE(homePageCalls().isEmpty());
    EXPECT_TRUE(config->announcementTipsVisible());

    // Past its end the shown tip goes.
    ticks.advance(3600 * 1000 + 1000);
    ASSERT_TRUE(refreshInfo());
    EXPECT_EQ(homePageCalls(), QStringList({"HomePageDataController::clearAnnouncementTips()"}));
    EXPECT_FALSE(config->announcementTipsVisible());
    // Clearing hides the tip but keeps its id. A stored id that is no longer visible is what keeps
    // the same announcement from being shown again. The download count below stays at one over all
    // three refreshes.
    EXPECT_EQ(config->announcementTipsId(), 7);
    EXPECT_EQ(requestsTo("static/icon.png").size(), 1);
}

TEST_F(Announcements, IdZeroAndAHiddenStoredIdShowNothing) {
    // The first refresh gets id 0 and the second gets id 7, neither with an icon.
    ASSERT_TRUE(startSim(scenario({{kAnnouncementPath, QJsonArray{reply(0, ""), reply(7, "")}}})));
    ConfigCenter* config = ConfigCenter::instance();
    ASSERT_TRUE(refreshInfo());
    EXPECT_EQ(homePageCalls(), QStringList({"HomePageDataController::clearAnnouncementTips()"}));
    EXPECT_FALSE(config->announcementTipsVisible());
    EXPECT_EQ(config->announcementTipsId(), 0);

    // Tip 7 was seen and hidden before.
    config->setAnnouncementTipsId(7);
    ASSERT_TRUE(refreshInfo());
    EXPECT_EQ(homePageCalls(), QStringList({"HomePageDataController::clearAnnouncementTips()"}));
    EXPECT_FALSE(config->announcementTipsVisible());
}

TEST_F(Announcements, TheIconFallsBackToTheDefaultWithoutOneOrWhenItsDownloadFails) {
    // The rows reach the default icon in three ways: no address, a file the service does not have,
    // and a last segment that decodes to "..". The second row also has font style 2, which turns
    // the last argument of showAnnouncementTips from 1 to 0.
    const struct {
        const char* name;
        const char* icon;
        int fontStyle;
        const char* words;
    } table[] = {
        {"no icon", "", 0, "HomePageDataController::showAnnouncementTips(Maintenance at ten, 1)"},
        {"missing icon", "${host}static/missing.png", 2,
         "HomePageDataController::showAnnouncementTips(Maintenance at ten, 0)"},
        {"refused name", "${host}static/%2E%2E", 0,
         "HomePageDataController::showAnnouncementTips(Maintenance at ten, 1)"},
    };
    // Incremented before use, so the rows get ids 11, 12 and 13. Each differs from the id the row
    // before it stored, and therefore counts as a new tip.
    int id = 10;
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(startSim(scenario({{kAnnouncementPath, reply(++id, row.icon, row.fontStyle)}})));
        seenRequests.clear();
        ASSERT_TRUE(refreshInfo());
        EXPECT_EQ(homePageCalls(), QStringList({"HomePageDataController::setAnnouncementIcon(1, )",
                                                QString::fromUtf8(row.words)}));
        const QStringList paths = requestedPaths();
        // Only the missing file may cause a request below static/. The empty address and the
        // refused name must be turned down before anything is sent.
        EXPECT_EQ(paths.filter("static/").isEmpty(), !QString(row.icon).contains("missing"))
            << paths.join(" ").toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(PathHelper::cacheDir()).filePath("missing.png")));
        EXPECT_TRUE(QDir(PathHelper::cacheDir() + "/..").entryList({"*.png"}, QDir::Files).isEmpty());
    }
}

TEST_F(Announcements, TheRedDotFollowsTheReplyAndTheRequestCarriesGameRegionAndUid) {
    // The three rows use up these replies in order: a reminder, an HTTP error and a business
    // error. Only the first lights the dot, and both failures switch it off explicitly instead of
    // leaving it as it was.
    ASSERT_TRUE(
        startSim(scenario({{kAlertAnnPath, QJsonArray{QJsonObject{{"data", QJsonObject{{"remind", true}}}},
                                                      QJsonObject{{"status", 503}},
                                                      QJsonObject{{"retcode", 7}, {"message", "no"}}}}})));
    // Selector 1 asks for region nq_cn_qa, while 0 and 4 ask for nq_cn. An empty open id and
    // 4294967296, which is one more than 32 unsigned bits hold, both count as uid 0.
    const struct {
        int selector;
        const char* openId;
        const char* region;
        const char* uid;
        const char* dot;
    } table[] = {
        {1, "", "nq_cn_qa", "0", "true"},
        {0, "123", "nq_cn", "123", "false"},
        {4, "4294967296", "nq_cn", "0", "false"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.region);
        EnvironmentSelector environment(row.selector);
        doubles.facade.signIn["open_id"] = row.openId;
        doubles.log.clear();
        seenRequests.clear();
        Watched<RefreshAnnouncementRedDotRunner> dot;
        dot.runner->setHomePageDataController(&doubles.homePage);
        ASSERT_TRUE(runToEnd(dot));
        EXPECT_EQ(
            homePageCalls(),
            QStringList(
                {QStringLiteral("HomePageDataController::setAnnouncementRedDotVisible(%1)").arg(row.dot)}));
        const QList<QJsonObject> sent = requestsTo(kAlertAnnPath);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(queryValue(sent[0], "game"), "nmbr");
        EXPECT_EQ(queryValue(sent[0], "region"), row.region);
        // An absent or empty uid is read as 0, so the check accepts a request that leaves the zero
        // value out.
        EXPECT_EQ(queryValue(sent[0], "uid").isEmpty() ? QStringLiteral("0") : queryValue(sent[0], "uid"),
                  row.uid);
    }
}

TEST_F(Announcements, TheProcessStartsEachKindOnceAndNoneWhileShielded) {
    // The 200 ms delay keeps the information runner busy. The two calls below also follow each
    // other without a turn of the event loop, so the second one finds both runners still in place
    // and is refused for each kind.
    ASSERT_TRUE(startRoad(scenario({{kAnnouncementPath, QJsonObject{{"delay_ms", 200}}}})));
    TestSupport::LogCapture logs;
    process->refreshAnnouncements();
    process->refreshAnnouncements();
    EXPECT_EQ(logs.count("Refresh announcement information runner is running."), 1);
    EXPECT_EQ(logs.count("Refresh announcement red dot runner is running."), 1);
    // The two runners end independently, so the wait covers both: the dot call shows that one has
    // acted, and the null pointer shows that the process has let go of the other.
    ASSERT_TRUE(waitFor([this] {
        return doubles.log.count("HomePageDataController::setAnnouncementRedDotVisible") == 1 &&
               process->refreshAnnouncementInfoRunner == nullptr;
    }));
    EXPECT_EQ(requestsTo(kAnnouncementPath).size(), 1);
    EXPECT_EQ(requestsTo(kAlertAnnPath).size(), 1);

    // Both pointers are null when the shield goes up, so finding them null afterwards shows that
    // no runner was started, and not just that an old one ended.
    switches.shielded << 2;
    process->refreshAnnouncements();
    EXPECT_EQ(logs.count("Announcement function is disbaled on shield."), 1);
    EXPECT_EQ(process->refreshAnnouncementInfoRunner, nullptr);
    EXPECT_EQ(process->refreshAnnouncementRedDotRunner, nullptr);
}

// Background picture.

class BackgroundPicture : public LauncherRunners {
protected:
    // A picture whose columns are red but for a green one and a blue one at the given indexes.
    QString picture(const QString& name, const QSize& size, int green, int blue) {
        // The marks fill whole columns, so a pixel read at any height tells which source column
        // landed there. The .png names used by the callers keep the colours exact, which the pixel
        // comparisons need.
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        for (int y = 0; y < size.height(); ++y) {
            image.setPixel(green, y, qRgb(0, 255, 0));
            image.setPixel(blue, y, qRgb(0, 0, 255));
        }
        const QString path = files.filePath(name);
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a string.
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // Gives lower-case hex, the form the runner accepts. The mismatch test turns it into upper
    // case to get a value that must be refused.
    static QString md5Of(const QString& path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
    }
    static QJsonObject uiConfig(const QString& url, const QString& md5) {
        return QJsonObject{
            {"data", QJsonObject{{"bg_image", QJsonObject{{"url", url}, {"size", "1"}, {"md5", md5}}}}}};
    }
    QString cached(const QString& name) const { return QDir(PathHelper::cacheDir()).filePath(name); }
};

TEST_F(BackgroundPicture, AWidePictureIsCroppedToItsCentreAndAppliedOnlyWhenTheHomePageHides) {
    // At the 1080 to 620 proportions a height of 1080 calls for 1080 * 1080 / 620 = 1881 whole
    // columns. That leaves 39 to cut, 19 on the left and 20 on the right, so columns 19 to 1899
    // stay. Green at 19 and blue at 1899 must therefore become the first and last columns.
    const QString wide = picture("wide.png", QSize(1920, 1080), 19, 1899);
    ASSERT_TRUE(startSim(scenario({{kUiConfigPath, uiConfig("${host}static/wide.png", md5Of(wide))}},
                                  {{"static/wide.png", wide}})));
    Watched<UpdateBgPictureRunner> bg;
    bg.runner->setMainWindowDataController(&doubles.mainWindow);
    ASSERT_TRUE(bg.runner->run());
    ConfigCenter* config = ConfigCenter::instance();
    // The stored name is the sign that the picture is downloaded, checked and cropped, so the
    // cached file can be read from here on.
    ASSERT_TRUE(waitFor([config] { return config->backgroundPictureFilename() == "wide.png"; }));
    const QImage cropped(cached("wide.png"));
    ASSERT_EQ(cropped.size(), QSize(1881, 1080));
    EXPECT_EQ(cropped.pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(cropped.pixel(0, 1079), qRgb(0, 255, 0));
    EXPECT_EQ(cropped.pixel(1880, 540), qRgb(0, 0, 255));
    EXPECT_EQ(cropped.pixel(1, 540), qRgb(255, 0, 0));
    // The picture is ready, but the runner must hold it back and stay unfinished while the home
    // page has not been hidden.
    QCoreApplication::processEvents();
    EXPECT_EQ(doubles.log.count("MainWindowDataController::setBackgroundPicture"), 0);
    EXPECT_EQ(bg.finished, 0);

    QWidget homePage;
    // The runner watches the page as an event filter. sendEvent() delivers at once, so the effect
    // of each event can be checked on the next line without a wait, and the widget need not appear
    // on screen.
    homePage.installEventFilter(bg.runner);
    QShowEvent show;
    QCoreApplication::sendEvent(&homePage, &show);
    EXPECT_EQ(doubles.log.count("MainWindowDataController::setBackgroundPicture"), 0);
    QHideEvent hide;
    QCoreApplication::sendEvent(&homePage, &hide);
    EXPECT_EQ(
        doubles.log.texts().filter("setBackgroundPicture"),
        QStringList(
            {QStringLiteral("MainWindowDataController::setBackgroundPicture(%1)").arg(cached("wide.png"))}));
    EXPECT_EQ(bg.finished, 1);
}

TEST_F(BackgroundPicture, APictureOfTheLauncherProportionsStaysAsItIsAndTheFullScreenWebViewAppliesIt) {
    // The marks sit on the outermost columns, 0 and 1079. The picture already has the wanted
    // proportions, so the cached file must match the original byte for byte, which rules out even
    // saving it again unchanged.
    const QString exact = picture("exact.png", QSize(1080, 620), 0, 1079);
    QFile original(exact);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    ASSERT_TRUE(startSim(scenario({{kUiConfigPath, uiConfig("${host}static/exact.png", md5Of(exact))}},
                                  {{"static/exact.png", exact}})));
    Watched<UpdateBgPictureRunner> bg;
    bg.runner->setMainWindowDataController(&doubles.mainWindow);
    ASSERT_TRUE(bg.runner->run());
    ConfigCenter* config = ConfigCenter::instance();
    ASSERT_TRUE(waitFor([config] { return config->backgroundPictureFilename() == "exact.png"; }));
    QFile stored(cached("exact.png"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), bytes);
    // The second way to apply a waiting picture: this signal does what the hide event does in the
    // test above, with no home page involved.
    emit doubles.facade.triggerShowFullScreenWebview();
    EXPECT_EQ(doubles.log.count("MainWindowDataController::setBackgroundPicture"), 1);
    EXPECT_EQ(bg.finished, 1);
}

TEST_F(BackgroundPicture, AMismatchedPictureIsRemovedAndTheStoredNameKept) {
    const QString wide = picture("wide.png", QSize(1920, 1080), 19, 1899);
    // Upper case is no match either.
    ASSERT_TRUE(
        startSim(scenario({{kUiConfigPath, uiConfig("${host}static/wide.png", md5Of(wide).toUpper())}},
                          {{"static/wide.png", wide}})));
    // A recognisable old name lets the last checks tell a kept value from one that was cleared or
    // replaced.
    ConfigCenter::instance()->setBackgroundPictureFilename("old.png");
    makeProcess();
    TestSupport::LogCapture logs;
    process->startUpdateBgPicture();
    ASSERT_NE(process->updateBgPictureRunner, nullptr);
    // The failure is signalled from the worker thread and reaches the process queued.
    ASSERT_TRUE(waitFor([this] { return process->updateBgPictureRunner == nullptr; }));
    EXPECT_EQ(logs.count("Check new download image is failed, because image md5 not correct."), 1);
    EXPECT_FALSE(QFileInfo::exists(cached("wide.png")));
    EXPECT_EQ(ConfigCenter::instance()->backgroundPictureFilename(), "old.png");
    EXPECT_EQ(doubles.log.count("MainWindowDataController::setBackgroundPicture"), 0);
}

TEST_F(BackgroundPicture, ANameThatCouldLeaveTheCacheFolderWritesNothing) {
    ASSERT_TRUE(startSim(scenario({})));
    const QString cache = PathHelper::cacheDir();
    const QStringList before = QDir(cache + "/..").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Covers names that decode to "..", addresses with no last segment, and names holding a slash
    // or backslash, encoded or plain. The first kind would point at the parent of the cache
    // folder, so the listing taken above includes that parent.
    for (const char* path : {"static/%2E%2E", "static/..", "", "static/", "static/a%2Fb.png",
                             "static/a%5Cb.png", "static/a\\b.png"}) {
        SCOPED_TRACE(path);
        Watched<UpdateBgPictureRunner> bg;
        bg.runner->setMainWindowDataController(&doubles.mainWindow);
        // Skips the configuration request and hands the address over directly. It names the
        // running service, so a download that was started by mistake would show up in
        // requestedPaths(). The refusal is immediate: finished is 1 as soon as the call returns.
        bg.runner->applyPictureInfo(QStringLiteral("http://127.0.0.1:%1/").arg(sim().port()) + path, 1,
                                    "abc");
        EXPECT_EQ(bg.finished, 1);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(QDir(cache + "/..").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_TRUE(requestedPaths().filter("static").isEmpty());
}

TEST_F(BackgroundPicture, AFailedRequestFinishesTheRunnerSoTheNextIsAccepted) {
    // The first round fails with an HTTP error, and the second gets a valid reply without any
    // picture. Both must end the runner, or the process would keep its pointer and refuse the next
    // start.
    ASSERT_TRUE(startRoad(scenario(
        {{kUiConfigPath, QJsonArray{QJsonObject{{"status", 503}}, QJsonObject{{"data", QJsonObject()}}}}})));
    TestSupport::LogCapture logs;
    for (int round = 0; round < 2; ++round) {
        process->startUpdateBgPicture();
        ASSERT_TRUE(waitFor([this] { return process->updateBgPictureRunner == nullptr; }));
    }
    EXPECT_EQ(logs.count("Update background picture runner is running."), 0);
    EXPECT_EQ(requestsTo(kUiConfigPath).size(), 2);

    // The same has to hold when the service cannot be reached and there is no HTTP status to read.
    startRoadAtClosedPort();
    process->startUpdateBgPicture();
    ASSERT_TRUE(waitFor([this] { return process->updateBgPictureRunner == nullptr; }));
}

}  // namespace
