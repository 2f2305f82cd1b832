/*
 * Declares the view side of QR-code sign-in: an outer page holding three sub-pages, of which one
 * carries the code and two are notices built on a common base. Data goes in through setters that
 * take texts, pixmaps and keys, and clicks come out as signals, so nothing here holds an SDK
 * callback. Const accessors hand out the child widgets to code that has to fill, place or inspect
 * them. The pointer members all start as null, so an accessor has something to return only once
 * its widget has been created.
 */
#pragma once

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QString>

#include "ostrel_sdk_view/kit/PassportBaseWidget.h"

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace OstrelSdkQtView {

class OstrelSDKTooltip;
class QRCodeWidget;

// The code, the apps that can scan it, and the tip that replaces them once the code has expired.
class OstrelSDKQRLoginInformationWidget : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit OstrelSDKQRLoginInformationWidget(QWidget* parent = nullptr);

    void showLoading();
    void loadQRCode(const QString& text);
    void showAppRow();
    void showExpired(const QString& text);
    void setAppsTitle(const QString& text);
    void addApp(const QString& name, const QString& iconPath, const QString& appKey);
    void setAppIcon(const QString& appKey, const QPixmap& pixmap);
    void clearApps();
    void reset();

    QRCodeWidget* codeWidget() const { return qrCodeWidget; }
    QWidget* appRowWidget() const { return appRow; }
    QLabel* appsTitle() const { return appsTitleLabel; }
    QLabel* tip() const { return tipLabel; }
    // Looks the label up by appKey, not by the displayed name. QHash::value returns a
    // default-constructed value for an unknown key, so the result is null for an app that has no
    // entry; check it before use.
    QLabel* appLabel(const QString& appKey) const { return appLabels.value(appKey); }
    QHBoxLayout* appsRow() const { return appsLayout; }
    // Returns a reference to the member itself, so it follows later changes to the list. Take a
    // copy before adding or clearing apps inside a loop over it.
    const QList<OstrelSDKTooltip*>& tooltips() const { return appTooltips; }

signals:
    void clickedRefreshQRCode();

private:
    QRCodeWidget* qrCodeWidget = nullptr;
    QWidget* appRow = nullptr;
    QLabel* appsTitleLabel = nullptr;
    QHBoxLayout* appsLayout = nullptr;
    QLabel* tipLabel = nullptr;
    QHash<QString, QLabel*> appLabels;
    QList<OstrelSDKTooltip*> appTooltips;
};

// A notice with an icon, a title, a tip and one text button.
class OstrelSDKQRLoginNoticeBase : public PassportBaseWidget {
    Q_OBJECT
public:
    void setTitle(const QString& text);
    void setTip(const QString& text);
    void setButtonText(const QString& text);

    QLabel* titleWidget() const { return titleLabel; }
    QLabel* tipWidget() const { return tipLabel; }
    QPushButton* buttonWidget() const { return actionButton; }

protected:
    // Protected, so the base cannot be created on its own: a subclass supplies the icon, its size
    // and the gap at the button, and declares the signal that gives the button its meaning.
    OstrelSDKQRLoginNoticeBase(QWidget* parent, const QSize& iconSize, const QString& icon, int buttonGap);

    QLabel* iconLabel = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* tipLabel = nullptr;
    QPushButton* actionButton = nullptr;
};

// The base has no click signal of its own, so this class adds one that stands for a retry.
class OstrelSDKQRLoginLoadFailedWidget : public OstrelSDKQRLoginNoticeBase {
    Q_OBJECT
public:
    explicit OstrelSDKQRLoginLoadFailedWidget(QWidget* parent = nullptr);

signals:
    void clickedRefresh();
};

// Unlike the load-failed notice, its button can be switched on and off, and reset is there to
// prepare the notice for another use.
class OstrelSDKQRLoginSucceedWidget : public OstrelSDKQRLoginNoticeBase {
    Q_OBJECT
public:
    explicit OstrelSDKQRLoginSucceedWidget(QWidget* parent = nullptr);
    void setButtonEnabled(bool enabled);
    void reset();

signals:
    void clickedSwitchAccount();
};

// The QR-code sign-in: three sub-pages, one shown at a time as the SDK's states say.
class OstrelSDKQRLoginWidget : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit OstrelSDKQRLoginWidget(QWidget* parent = nullptr);

    void initUI();
    // 1 information, 2 load failed, 3 scanned; other numbers do nothing.
    void setPage(int index);
    void reset();
    void placeButtons();

    // Typed access lets a caller reach the setters and signals of one sub-page without a cast.
    // Each pointer is null until that sub-page exists.
    OstrelSDKQRLoginInformationWidget* information() const { return informationPage; }
    OstrelSDKQRLoginLoadFailedWidget* loadFailed() const { return loadFailedPage; }
    OstrelSDKQRLoginSucceedWidget* succeed() const { return succeedPage; }
    QPushButton* switchLoginWidget() const { return switchLoginButton; }
    QPushButton* closeWidget() const { return closeButton; }
    QLabel* logo() const { return logoLabel; }

signals:
    void clickedSwitchLogin();
    void clickedClose();
    void clickedRefreshQRCode();

private:
    QPushButton* switchLoginButton = nullptr;
    QPushButton* closeButton = nullptr;
    QLabel* logoLabel = nullptr;
    OstrelSDKQRLoginInformationWidget* informationPage = nullptr;
    OstrelSDKQRLoginLoadFailedWidget* loadFailedPage = nullptr;
    OstrelSDKQRLoginSucceedWidget* succeedPage = nullptr;
    // Held as plain QWidget pointers so that sub-pages of different classes can be handled in one
    // loop.
    QList<QWidget*> pages;
};

}  // namespace OstrelSdkQtView
