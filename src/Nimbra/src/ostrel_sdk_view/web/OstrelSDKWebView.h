/*
 * Declares the widget that holds one browser with its bar and loading picture; the controller
 * makes one for each handle. The public methods carry out the controller's calls, while the slots
 * take the browser's signals and keep bar and picture in step with the page. Qt's parent tree owns
 * the child widgets, so the pointers are not deleted here.
 */
#pragma once

#include <QList>
#include <QWebEnginePage>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace OstrelSdkQtView {

class OstrelSDKWebBrowser;

// One SDK page: a dark bar (close, back, forward, refresh) over the browser, with a loading picture.
class OstrelSDKWebView : public QWidget {
    Q_OBJECT
public:
    explicit OstrelSDKWebView(QWidget* parent = nullptr);

    void loadUrl(const QString& url);
    void setNavigationBarHidden(bool hide);
    void setBackButtonEnabled(bool enabled);
    void setBrowserGeometry(int x, int y, int width, int height);
    // The address last passed to loadUrl; links and redirects followed since do not change it.
    QString currentUrl() const;
    // Close, back, forward, refresh.
    QList<QWidget*> navigationButtons() const;
    bool isNavigationBarVisible() const { return navigationBarVisible; }
    // Owned by the view and gone with it, so callers must not delete it.
    OstrelSDKWebBrowser* browser() const { return webBrowser; }
    QWidget* loadingWidget() const { return loadingOverlay; }
    QWidget* navigationBar() const { return navigationWidget; }

    // Whether a URL asks for a page without bar over the whole window.
    static bool isFullScreenUrl(const QString& url);

public slots:
    void OnBeforeNavigationMessage(int nHandle, QString strUrl);
    void titleChanged_slot(QString title);
    void loadProgress_slot(int progress);
    void loadFinished_slot(bool ok);
    void webActionChanged_slot(QWebEnginePage::WebAction webAction, bool enabled);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyBarFor(const QString& url);
    void requestClose();

    QVBoxLayout* mainLayout = nullptr;
    QWidget* navigationWidget = nullptr;
    QHBoxLayout* navigationLayout = nullptr;
    QPushButton* closeButton = nullptr;
    QPushButton* backButton = nullptr;
    QPushButton* forwardButton = nullptr;
    QPushButton* refreshButton = nullptr;
    QLabel* titleLabel = nullptr;
    QWidget* contentWidget = nullptr;
    QVBoxLayout* contentLayout = nullptr;
    OstrelSDKWebBrowser* webBrowser = nullptr;
    QWidget* loadingOverlay = nullptr;
    // Kept apart from the widget's own visibility, which is also false while the window is not
    // shown.
    bool navigationBarVisible = true;
};

}  // namespace OstrelSdkQtView
