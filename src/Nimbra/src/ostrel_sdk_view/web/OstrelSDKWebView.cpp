/*
 * Builds one SDK page as a widget: a navigation bar on top, the browser below it and a loading
 * picture floating over the browser. loadUrl shows the picture, sets the bar from the URL and
 * starts the load; the browser's progress and finish signals take the picture away again. The
 * bar's buttons act straight on the browser, whose history signals enable or disable back and
 * forward. The close button and Escape both end in requestClose, which passes the wish on through
 * the browser's webClose signal.
 */
#include "ostrel_sdk_view/web/OstrelSDKWebView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include "Logging/Logging.h"
#include "ostrel_sdk_view/kit/PassportBuilders.h"
#include "ostrel_sdk_view/web/OstrelSDKWebBrowser.h"

namespace OstrelSdkQtView {

namespace {
// The name must match a set of four pictures in the resources: "back" needs webview_back.png and
// the same name with _hover, _pressed and _disabled.
QPushButton* iconButton(QWidget* parent, const QString& name, const QSize& size) {
    const QString base = QStringLiteral(":/passport/webview_%1").arg(name);
    return WidgetBuilders::IconButtonBuilder()
        .setIconImages(base + QStringLiteral(".png"), base + QStringLiteral("_hover.png"),
                       base + QStringLiteral("_pressed.png"), QString(), base + QStringLiteral("_disabled.png"))
        .setFixedSize(size)
        .build(parent);
}
}  // namespace

OstrelSDKWebView::OstrelSDKWebView(QWidget* parent) : QWidget(parent) {
    // The widget filters its own events, so eventFilter sees what is delivered to this widget, not
    // what its children get.
    installEventFilter(this);
    mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);

    navigationWidget = new QWidget(this);
    navigationWidget->setObjectName(QStringLiteral("NavigationWidget"));
    navigationWidget->setAttribute(Qt::WA_StyledBackground, true);
    // The object name in the selector keeps the colour on the bar itself, so the label and buttons
    // inside do not take it. Qt reads eight digits with alpha first, so FF makes it opaque.
    navigationWidget->setStyleSheet(QStringLiteral("QWidget#NavigationWidget{background-color:#FF2F333C;}"));
    navigationWidget->setFixedHeight(40);
    mainLayout->addWidget(navigationWidget, 0);
    navigationLayout = new QHBoxLayout(navigationWidget);
    navigationLayout->setContentsMargins(0, 0, 0, 0);
    navigationLayout->setSpacing(0);

    WidgetBuilders::LabelBuilder titleBuilder;
    titleBuilder.setBackgroundColors(QStringLiteral("transparent"), QStringLiteral("transparent"),
                                     QStringLiteral("transparent"), QStringLiteral("transparent"));
    titleBuilder.setBorderColors(QStringLiteral("transparent"), QStringLiteral("transparent"),
                                 QStringLiteral("transparent"), QStringLiteral("transparent"));
    titleBuilder.setBorderWidth(0);
    titleBuilder.setRadius(0);
    titleBuilder.setPadding(0, 0, 0, 0);
    titleBuilder.setTextColor(QStringLiteral("#FFFFFFFF"));
    titleBuilder.setFontSize(16);
    titleBuilder.setAlignment(Qt::AlignCenter);
    titleLabel = titleBuilder.build(navigationWidget);
    titleLabel->setFocusPolicy(Qt::NoFocus);
    navigationLayout->addWidget(titleLabel, 2);
    // The buttons are laid out on the title label, which fills the whole bar, rather than beside
    // it.
    auto* buttonRow = new QHBoxLayout(titleLabel);
    buttonRow->setContentsMargins(0, 0, 23, 0);
    buttonRow->setSpacing(22);

    contentWidget = new QWidget(this);
    contentWidget->setObjectName(QStringLiteral("OstrelSDKWebView"));
    // The bar has stretch 0 and a fixed height, so the content gets all the height that is left,
    // and the full height once the bar is hidden.
    mainLayout->addWidget(contentWidget, 5);
    contentLayout = new QVBoxLayout(contentWidget);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);

    // Must exist before the buttons and the shortcut below, which connect to it or hang on it.
    webBrowser = new OstrelSDKWebBrowser(contentWidget);
    contentLayout->addWidget(webBrowser, 5);
    connect(webBrowser, &QWebEngineView::titleChanged, this, &OstrelSDKWebView::titleChanged_slot);
    connect(webBrowser, &QWebEngineView::loadProgress, this, &OstrelSDKWebView::loadProgress_slot);
    connect(webBrowser, &QWebEngineView::loadFinished, this, &OstrelSDKWebView::loadFinished_slot);
    connect(webBrowser, &OstrelSDKWebBrowser::webActionChanged, this, &OstrelSDKWebView::webActionChanged_slot);
    connect(webBrowser, &OstrelSDKWebBrowser::beforeNavigationMessage, this,
            &OstrelSDKWebView::OnBeforeNavigationMessage);

    closeButton = iconButton(titleLabel, QStringLiteral("close"), QSize(55, 28));
    backButton = iconButton(titleLabel, QStringLiteral("back"), QSize(40, 28));
    forwardButton = iconButton(titleLabel, QStringLiteral("forward"), QSize(40, 28));
    refreshButton = iconButton(titleLabel, QStringLiteral("refresh"), QSize(40, 28));
    connect(closeButton, &QPushButton::clicked, this, &OstrelSDKWebView::requestClose);
    connect(backButton, &QPushButton::clicked, webBrowser, &QWebEngineView::back);
    connect(forwardButton, &QPushButton::clicked, webBrowser, &QWebEngineView::forward);
    connect(refreshButton, &QPushButton::clicked, webBrowser, &QWebEngineView::reload);
    buttonRow->addWidget(closeButton);
    // The stretch keeps close at the left edge and pushes the other three to the right.
    buttonRow->addStretch();
    buttonRow->addWidget(backButton);
    buttonRow->addWidget(forwardButton);
    buttonRow->addWidget(refreshButton);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), webBrowser);
    // With the window as context, Escape works wherever the focus is in the window, also inside
    // the web page.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &OstrelSDKWebView::requestClose);

    // A child of the content widget but not in its layout, so it lies over the browser instead of
    // taking space. It therefore starts at 0 x 0 and gets its size from resizeEvent.
    loadingOverlay = new QWidget(contentWidget);
    loadingOverlay->setFixedSize(0, 0);
    auto* overlayLayout = new QVBoxLayout(loadingOverlay);
    overlayLayout->setContentsMargins(40, 40, 40, 40);
    overlayLayout->addStretch();
    auto* picture = new QLabel(loadingOverlay);
    picture->setScaledContents(true);
    picture->setPixmap(QPixmap(QStringLiteral(":/passport/web_static_loading.png")));
    overlayLayout->addWidget(picture, 0, Qt::AlignRight | Qt::AlignBottom);
    loadingOverlay->hide();

    // A new page has no history, so back and forward wait for webActionChanged_slot to enable
    // them.
    backButton->setEnabled(false);
    forwardButton->setEnabled(false);
    refreshButton->setEnabled(true);
}

// A plain, case-sensitive text search over the whole URL, not a parse of its query.
// "page?win_mode=fullscreen&x=1" gives true; "page?mode=window" and an empty URL give false.
bool OstrelSDKWebView::isFullScreenUrl(const QString& url) {
    return !url.isEmpty() && (url.contains(QLatin1String("win_mode=fullscreen")) ||
                              url.contains(QLatin1String("mode=fullscreen")) ||
                              url.contains(QLatin1String("sdk_screen_transparent=true")));
}

void OstrelSDKWebView::requestClose() {
    LOG_DEBUG("Close webview.");
    webBrowser->requestClose();
}

// Qt sends ShortcutOverride before it matches shortcuts. Accepting it here keeps the same key
// press from also firing the Escape shortcut set in the constructor.
bool OstrelSDKWebView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        requestClose();
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void OstrelSDKWebView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    loadingOverlay->setFixedSize(contentWidget->size());
}

// Sets the bar, the page background and the remembered state together. A full-screen page gets no
// bar and a transparent background; any other gets both back.
void OstrelSDKWebView::applyBarFor(const QString& url) {
    const bool fullScreen = isFullScreenUrl(url);
    LOG_DEBUG("Hide navigation bar: {}.", fullScreen ? 1 : 0);
    navigationWidget->setVisible(!fullScreen);
    webBrowser->setShowBackground(!fullScreen);
    navigationBarVisible = !fullScreen;
    // loadUrl has just shown the loading picture when it calls this, so a full-screen page must
    // have it taken away again.
    if (fullScreen) {
        loadingOverlay->hide();
    }
}

void OstrelSDKWebView::loadUrl(const QString& url) {
    LOG_DEBUG("LoadUrl: {}.", urlForLog(url));
    loadingOverlay->show();
    // The browser is a sibling of the picture, so the picture has to be raised to lie on top.
    loadingOverlay->raise();
    // Has to follow the show above: the other way round, the picture would cover a full-screen
    // page.
    applyBarFor(url);
    webBrowser->loadUrl(url);
}

// Takes the same steps as applyBarFor, but on the SDK's word instead of the URL's. It holds until
// the next loadUrl or a move to another host, when the URL decides again.
void OstrelSDKWebView::setNavigationBarHidden(bool hide) {
    LOG_DEBUG("Hide navigation bar: {}.", hide ? 1 : 0);
    navigationWidget->setVisible(!hide);
    webBrowser->setShowBackground(!hide);
    navigationBarVisible = !hide;
    if (hide) {
        loadingOverlay->hide();
    }
}

// Holds until the browser next reports a change of its back action.
void OstrelSDKWebView::setBackButtonEnabled(bool enabled) {
    backButton->setEnabled(enabled);
}

// The position counts from the content widget's corner, which lies below the bar.
void OstrelSDKWebView::setBrowserGeometry(int x, int y, int width, int height) {
    webBrowser->setGeometry(x, y, width, height);
}

QString OstrelSDKWebView::currentUrl() const {
    return webBrowser->lastRequestedUrl();
}

QList<QWidget*> OstrelSDKWebView::navigationButtons() const {
    return {closeButton, backButton, forwardButton, refreshButton};
}

void OstrelSDKWebView::OnBeforeNavigationMessage(int, QString strUrl) {
    // Compared with the address last passed to loadUrl, not with the page now shown. With host "a"
    // requested, moves within "a" leave the bar as it is, while a move to "b" sets it from the new
    // URL. The load that loadUrl itself starts has equal hosts, so the bar is not set twice.
    if (QUrl(webBrowser->lastRequestedUrl()).host() != QUrl(strUrl).host()) {
        applyBarFor(strUrl);
    }
}

// Page titles are not shown: the label carries the buttons, and its text is cleared whatever the
// title is.
void OstrelSDKWebView::titleChanged_slot(QString) {
    titleLabel->setText(QString());
}

void OstrelSDKWebView::loadProgress_slot(int progress) {
    // The picture goes before the load is complete: at 69 it stays, at 70 it is hidden.
    if (progress >= 70) {
        loadingOverlay->hide();
    }
}

// Hides the picture whatever the result, so a load that fails before reaching 70 does not leave it
// standing.
void OstrelSDKWebView::loadFinished_slot(bool) {
    loadingOverlay->hide();
}

void OstrelSDKWebView::webActionChanged_slot(QWebEnginePage::WebAction webAction, bool enabled) {
    switch (webAction) {
        case QWebEnginePage::Back:
            backButton->setEnabled(enabled);
            break;
        case QWebEnginePage::Forward:
            forwardButton->setEnabled(enabled);
            break;
        case QWebEnginePage::Reload:
            refreshButton->setEnabled(enabled);
            break;
        default:
            break;
    }
}

}  // namespace OstrelSdkQtView
