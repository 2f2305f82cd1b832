// The QR-code sign-in page driven by the SDK's numbered states from another thread.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <QFile>
#include <QtEndian>

#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "KitTestSupport.h"
#include "ManualTicks.h"
#include "Pictures.h"
#include "WidgetTestSupport.h"
#include "ostrel_sdk_view/kit/OstrelSDKTooltip.h"
#include "ostrel_sdk_view/kit/QRCodeWidget.h"
#include "ostrel_sdk_view/kit/QrImageBuilder.h"
#include "ostrel_sdk_view/pages/OstrelSDKQRLoginDialogController.h"
#include "ostrel_sdk_view/pages/OstrelSDKQRLoginWidget.h"

namespace {

using namespace OstrelSdkQtView;

// QImage's == also compares the formats, so both sides of a comparison go through here.
QImage argb(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// A solid 8 x 8 picture in the form of the SDK's icon fields, PNG bytes as base64 text.
QString pngBase64(const QColor& color) {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// Appends one PNG chunk: length, type, data, checksum. The length counts the data alone, while the
// checksum covers type and data, hence the joined copy.
void chunk(QByteArray* png, const char* type, const QByteArray& data) {
    uchar length[4];
    qToBigEndian(static_cast<quint32>(data.size()), length);
    png->append(reinterpret_cast<const char*>(length), 4);
    const QByteArray typed = QByteArray(type, 4) + data;
    png->append(typed);
    uchar crc[4];
    qToBigEndian(static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()),
                                            static_cast<uInt>(typed.size()))),
                 crc);
    png->append(reinterpret_cast<const char*>(crc), 4);
}

// A black 8-bit grey PNG, its rows deflated one at a time so that no picture of that size is ever
// held here: 20000 x 20000 comes to a few hundred kilobytes.
QByteArray blackPng(quint32 width, quint32 height) {
    // The explicit length takes the eight signature bytes without the literal's closing zero.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header(13, '\0');
    // The header starts with width and height, four big-endian bytes each. The bytes not written
    // stay zero, which means grey, standard compression and filtering, and no interlacing.
    qToBigEndian(width, reinterpret_cast<uchar*>(header.data()));
    qToBigEndian(height, reinterpret_cast<uchar*>(header.data() + 4));
    header[8] = 8;  // bit depth; colour type 0, grey
    chunk(&png, "IHDR", header);

    z_stream stream{};
    deflateInit(&stream, Z_BEST_SPEED);
    // The same row serves for the whole picture. Its one extra byte is the filter type that PNG
    // puts before each row.
    std::vector<Bytef> row(width + 1, 0);  // filter byte 0, then the pixels
    QByteArray compressed;
    std::vector<Bytef> out(1 << 16);
    for (quint32 y = 0; y < height; ++y) {
        // deflate moves next_in and counts avail_in down, so both are set again for each row.
        stream.next_in = row.data();
        stream.avail_in = static_cast<uInt>(row.size());
        // Only the last row finishes the stream; before that zlib may hold input back to compress
        // it better.
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer means that more may be waiting, so deflate is called again until it
        // leaves room. The bytes written are the buffer's size less the room left.
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            compressed.append(reinterpret_cast<const char*>(out.data()),
                              static_cast<int>(out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    chunk(&png, "IDAT", compressed);
    chunk(&png, "IEND", QByteArray());
    return png;
}

// Resident memory in kB: now, or the peak since resetPeak.
qint64 statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            // For a line such as "VmRSS:   5120 kB", the text after the field name is trimmed and
            // cut at the first space, which gives 5120. The field must be passed with its colon.
            return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// On Linux, writing 5 to clear_refs sets the peak, VmHWM, back to the present resident size.
// Without it the peak would still hold that of earlier work in this process.
bool resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Sets the sign-in page and its controller up in a host window. A test sends a numbered state
// through notify, which returns only after the GUI thread and the pool have dealt with it, and
// then looks at the page. The callbacks given to show write their names into calls, in the order
// they are run.
class QRLoginPageTest : public WidgetTest::HostTest {
protected:
    QRLoginPageTest() : HostTest(QSize(1080, 620)) {}
    void SetUp() override {
        HostTest::SetUp();
        // Made after the base set-up, as the host is its parent and owner. The pointer kept here
        // does not own the page.
        page = new OstrelSDKQRLoginWidget(host.get());
        controller.setWidget(page);
        page->show();
        WidgetTest::flush();
    }
    // The SDK calls from a thread of its own; pool jobs finish before the GUI thread looks.
    template <typename Call>
    void fromSdk(Call call) {
        // The flush after the join runs what the call queued, which may start a picture job. Only
        // then is there something for the pool wait to catch, and the flushes after it bring the
        // result to the page. With a different order a test could look too early.
        std::thread sdk(call);
        sdk.join();
        WidgetTest::flush();
        QThreadPool::globalInstance()->waitForDone();
        WidgetTest::flush();
        WidgetTest::flush();
    }
    // The text need only live until notify returns, as the queued work has been run by then.
    void notify(unsigned type, const char* json = nullptr) {
        fromSdk([&] { controller.notify(type, json); });
    }
    void showFromSdk() {
        fromSdk([&] {
            controller.show("unused", [this] { calls.push_back("refresh"); },
                            [this] { calls.push_back("switch"); }, [this] { calls.push_back("close"); });
        });
    }
    OstrelSDKQRLoginInformationWidget* info() const { return page->information(); }
    // Gives 1 for the information page, 2 for load failed, 3 for succeeded and 0 for none. It also
    // fails the test when two are visible, so checking the number checks that the others are
    // hidden.
    int shownPage() const {
        const QWidget* pages[] = {page->information(), page->loadFailed(), page->succeed()};
        int shown = 0;
        for (int i = 0; i < 3; ++i) {
            if (pages[i]->isVisible()) {
                EXPECT_EQ(shown, 0) << "two sub-pages at once";
                shown = i + 1;
            }
        }
        return shown;
    }
    // Counts the items in the row's layout, so icons count even while the row is hidden.
    int iconCount() const { return info()->appsRow()->count(); }

    ManualTicks ticks;
    OstrelSDKQRLoginWidget* page = nullptr;
    OstrelSDKQRLoginDialogController controller;
    std::vector<std::string> calls;
};

TEST_F(QRLoginPageTest, TheStatesWalkFromTheSpinnerToTheCodeToScannedAndLoggingIn) {
    showFromSdk();
    notify(0);
    EXPECT_EQ(shownPage(), 1);
    EXPECT_TRUE(info()->codeWidget()->isLoading());

    // The same address as in the JSON below, kept apart to build the expected picture from it.
    const char url[] = "http://127.0.0.1:1/account/qr?ticket=t-1";
    notify(1, R"({"qr_login_url":"http://127.0.0.1:1/account/qr?ticket=t-1"})");
    EXPECT_FALSE(info()->codeWidget()->isLoading());
    const QImage expected = argb(QrImageBuilder().setText(url).setSize(QSize(117, 117)).build());
    // Compares whole images, so size, scaling and the absence of a veil are checked at once.
    EXPECT_EQ(argb(info()->codeWidget()->codeLabel()->pixmap(Qt::ReturnByValue)), expected);
    EXPECT_TRUE(info()->appRowWidget()->isVisible());

    notify(4);
    EXPECT_EQ(shownPage(), 3);
    EXPECT_EQ(page->succeed()->titleWidget()->text(), "扫码成功");
    EXPECT_EQ(page->succeed()->tipWidget()->text(), "请在手机上点击【确认登录】");
    EXPECT_EQ(page->succeed()->buttonWidget()->text(), "切换账号");
    EXPECT_TRUE(page->succeed()->buttonWidget()->isEnabled());

    // Stays on the page of state 4 and changes only its button, which must not be clicked once the
    // sign-in is under way.
    notify(5);
    EXPECT_EQ(page->succeed()->buttonWidget()->text(), "正在登录...");
    EXPECT_FALSE(page->succeed()->buttonWidget()->isEnabled());
    EXPECT_TRUE(page->succeed()->buttonWidget()->styleSheet().contains("#98999E"));

    // Right after a show, logging in shows the reset texts on the disabled button.
    showFromSdk();
    notify(5);
    EXPECT_EQ(shownPage(), 3);
    EXPECT_EQ(page->succeed()->titleWidget()->text(), "扫码成功");
    EXPECT_EQ(page->succeed()->buttonWidget()->text(), "正在登录...");
    EXPECT_FALSE(page->succeed()->buttonWidget()->isEnabled());
}

TEST_F(QRLoginPageTest, AnExpiredCodeIsVeiledUntilTheNextCodeAndLoadFailureHasItsOwnPage) {
    showFromSdk();
    // The app is named first, so there is an icon whose count can be followed through the ignored
    // states below.
    notify(6, R"({"qr_game_name":"游戏"})");
    notify(1, R"({"qr_login_url":"first"})");
    notify(2);
    EXPECT_EQ(shownPage(), 1);
    // The tip and the app row are swapped: an expired code shows the tip, and the next code brings
    // the row back.
    EXPECT_FALSE(info()->appRowWidget()->isVisible());
    EXPECT_TRUE(info()->tip()->isVisible());
    EXPECT_EQ(info()->tip()->text(), "二维码已过期，点击刷新");
    EXPECT_TRUE(info()->codeWidget()->refreshButton()->isVisible());
    notify(1, R"({"qr_login_url":"second"})");
    EXPECT_TRUE(info()->appRowWidget()->isVisible());
    EXPECT_FALSE(info()->tip()->isVisible());
    EXPECT_FALSE(info()->codeWidget()->refreshButton()->isVisible());
    // Equal to a freshly built picture, so nothing of the veil is left on the new code.
    EXPECT_EQ(argb(info()->codeWidget()->codeLabel()->pixmap(Qt::ReturnByValue)),
              argb(QrImageBuilder().setText("second").setSize(QSize(117, 117)).build()));

    notify(3);
    EXPECT_EQ(shownPage(), 2);
    EXPECT_EQ(page->loadFailed()->titleWidget()->text(), "加载失败");
    EXPECT_EQ(page->loadFailed()->tipWidget()->text(), "请检查网络状态或刷新重试");
    EXPECT_EQ(page->loadFailed()->buttonWidget()->text(), "刷新");

    // Nothing changes for unknown types or texts that are no JSON object.
    struct Case {
        unsigned type;
        const char* json;
    };
    // Three kinds of input are covered: unknown types, text that is no JSON object, with [1] being
    // valid JSON but an array, and null where a text is needed. The load failed page and the one
    // icon from before must stay.
    const Case ignored[] = {{8, "{}"}, {99, nullptr}, {1, "not json"}, {6, "[1]"}, {7, nullptr}, {1, nullptr}};
    for (const Case& c : ignored) {
        SCOPED_TRACE(c.type);
        notify(c.type, c.json);
        EXPECT_EQ(shownPage(), 2);
        EXPECT_EQ(iconCount(), 1);
    }
}

TEST_F(QRLoginPageTest, AppsGetTheirIconsAndTooltipsAndDecodedIconsReplaceOnlyTheirOwn) {
    showFromSdk();
    // An icon that comes before its app's name has no label to go to and must not create one.
    notify(7, QStringLiteral(R"({"qr_game_icon_base64":"%1"})").arg(pngBase64(Qt::red)).toUtf8().constData());
    EXPECT_EQ(iconCount(), 0);

    notify(6, R"({"qr_game_name":"游戏","qr_cloud_name":"云游戏"})");
    EXPECT_EQ(info()->appsTitle()->text(), "支持APP：");
    ASSERT_EQ(iconCount(), 2);
    EXPECT_EQ(info()->appsRow()->itemAt(0)->widget(), info()->appLabel("qr_game_name"));
    EXPECT_EQ(info()->appsRow()->itemAt(1)->widget(), info()->appLabel("qr_cloud_name"));
    ASSERT_EQ(info()->tooltips().size(), 2);
    EXPECT_EQ(info()->tooltips()[0]->textLabel()->text(), "游戏");
    EXPECT_EQ(info()->tooltips()[1]->textLabel()->text(), "云游戏");
    // Kept to show later that a bad icon field leaves the default picture alone.
    const QImage cloudDefault = argb(info()->appLabel("qr_cloud_name")->pixmap(Qt::ReturnByValue));
    EXPECT_FALSE(cloudDefault.isNull());

    // One field is good and the other cannot be decoded. They are handled apart, so the game icon
    // turns red while the cloud icon stays as it was.
    notify(7, QStringLiteral(R"({"qr_game_icon_base64":"%1","qr_cloud_icon_base64":"not an image"})")
                  .arg(pngBase64(Qt::red))
                  .toUtf8()
                  .constData());
    const QImage game = argb(info()->appLabel("qr_game_name")->pixmap(Qt::ReturnByValue));
    EXPECT_EQ(QColor(game.pixel(0, 0)), QColor(Qt::red));
    EXPECT_EQ(argb(info()->appLabel("qr_cloud_name")->pixmap(Qt::ReturnByValue)), cloudDefault);
    notify(1, R"({"qr_login_url":"http://127.0.0.1:18080/account/qr/scan?ticket=qr-1"})");
    WidgetTest::settle(page);
    EXPECT_FALSE(KitTest::saveArtifact(page, "passport-qr-login").isEmpty());

    // Pointing at an icon shows its name.
    QLabel* icon = info()->appLabel("qr_game_name");
    // Sends the enter event directly, so the test does not depend on where the real mouse pointer
    // is.
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QCoreApplication::sendEvent(icon, &enter);
    WidgetTest::flush();
    EXPECT_TRUE(info()->tooltips()[0]->isVisible());

    info()->clearApps();
    // A missing picture file still gives a label of the full 24 x 24 with its tooltip, so the row
    // keeps its layout and only the pixmap is null.
    info()->addApp("游戏", ":/passport/no-such-icon.png", "qr_game_name");
    WidgetTest::flush();
    EXPECT_EQ(iconCount(), 1);
    EXPECT_EQ(info()->tooltips().size(), 1);
    EXPECT_EQ(info()->appLabel("qr_game_name")->size(), QSize(24, 24));
    EXPECT_TRUE(info()->appLabel("qr_game_name")->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(info()->tooltips()[0]->textLabel()->text(), "游戏");
    // No app was added under this key, so the call changes nothing.
    info()->setAppIcon("qr_bbs_name", QPixmap(4, 4));
    EXPECT_EQ(iconCount(), 1);
}

TEST_F(QRLoginPageTest, TheClicksReachTheirFunctionsAndCloseAbortsFirst) {
    showFromSdk();
    notify(1, R"({"qr_login_url":"x"})");
    notify(2);
    // Refresh is reached in three ways: the expired code's button, the load failed page's button
    // and the succeeded page's button for changing the account. That makes the three entries at
    // the start of calls.
    QTest::mouseClick(info()->codeWidget()->refreshButton(), Qt::LeftButton);
    notify(3);
    QTest::mouseClick(page->loadFailed()->buttonWidget(), Qt::LeftButton);
    notify(4);
    QTest::mouseClick(page->succeed()->buttonWidget(), Qt::LeftButton);
    QTest::mouseClick(page->switchLoginWidget(), Qt::LeftButton);
    std::vector<std::string> order;
    // Both signals write to one list, so their order is checked as well as their arrival.
    QObject::connect(&controller, &OstrelSDKAbstractController::triggerCloseWidget, host.get(),
                     [&] { order.push_back("closeWidget"); });
    QObject::connect(&controller, &OstrelSDKLoginAbstractController::triggerAbortLogin, host.get(),
                     [&] { order.push_back("abort"); });
    QTest::mouseClick(page->closeWidget(), Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<std::string>{"refresh", "refresh", "refresh", "switch", "close"}));
    EXPECT_EQ(order, (std::vector<std::string>{"closeWidget", "abort"}));
    EXPECT_EQ(page->switchLoginWidget()->pos(), QPoint(12, 12));
    // The close button is 24 wide and keeps 12 from the right edge of a page 448 wide, so x is
    // 412. The logo is centred with integer division: 333 / 2 gives 166.
    EXPECT_EQ(page->closeWidget()->pos(), QPoint(448 - 24 - 12, 12));
    EXPECT_EQ(page->logo()->pos(), QPoint((448 - 115) / 2, 32));
    // The page exists: showing even while hidden.
    page->hide();
    EXPECT_TRUE(controller.isShowing());
}

// The size must be judged before the decode, because a small file can unpack to a huge picture.
// The test therefore measures memory as well as the result: an icon refused only after decoding
// would leave the right picture but a high peak.
TEST_F(QRLoginPageTest, AnIconFieldDeclaringMoreThanTheCapIsRefusedBeforeItIsDecoded) {
    showFromSdk();
    notify(6, R"({"qr_game_name":"游戏"})");
    QLabel* label = info()->appLabel("qr_game_name");
    ASSERT_NE(label, nullptr);
    const QImage defaultIcon = argb(label->pixmap(Qt::ReturnByValue));
    ASSERT_FALSE(defaultIcon.isNull());

    // The cap is 256 on each side and not an area, since 257 x 1 has few pixels and is still
    // refused. The 20000 square would take about 400 MB at one byte a pixel.
    const struct {
        const char* name;
        QByteArray file;
        bool shown;
    } table[] = {
        {"the cap, scaled to the label", blackPng(256, 256), true},
        {"one column more than the cap", blackPng(257, 1), false},
        {"one row more than the cap", blackPng(1, 257), false},
        {"twenty thousand square", blackPng(20000, 20000), false},
        // Its header tells the 1 x 1 frame; its decode fills the 16000 x 16000 screen.
        {"a GIF frame on a screen larger than the cap", TestSupport::gifOnScreen(16000, 16000), false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const QString field = QString::fromLatin1(row.file.toBase64());
        const QByteArray json = QStringLiteral(R"({"qr_game_icon_base64":"%1"})").arg(field).toUtf8();
        // Reset after the file and its JSON have been built, so their memory is not counted as the
        // decoder's.
        ASSERT_TRUE(resetPeak());
        const qint64 before = statusKb("VmRSS:");
        notify(7, json.constData());
        const qint64 peak = statusKb("VmHWM:");
        // statusKb gives -1 when it cannot read the value, and a difference from that would mean
        // nothing.
        ASSERT_GT(before, 0);
        // 20 * 1024 kB is 20 MB, far less than either huge picture needs when decoded.
        EXPECT_LT(peak - before, 20 * 1024) << "kB more at the peak";
        const QImage shown = argb(label->pixmap(Qt::ReturnByValue));
        if (row.shown) {
            EXPECT_EQ(shown.size(), QSize(24, 24));
            EXPECT_EQ(QColor(shown.pixel(12, 12)), QColor(Qt::black));
        } else {
            // A refused icon leaves the label as it was, with no blank or partial picture.
            EXPECT_EQ(shown, defaultIcon);
        }
        // What the player sees: the label's own painting.
        const QImage painted = WidgetTest::render(label);
        // Black in the middle of the painted label must appear for the accepted row and for no
        // other.
        EXPECT_EQ(painted.pixelColor(12, 12) == QColor(Qt::black), row.shown);
        // Puts the default icon back. Without this the black one from the first row would stay and
        // the refused rows would be compared with the wrong picture.
        info()->setAppIcon("qr_game_name", QPixmap::fromImage(defaultIcon));
    }
}

}  // namespace
