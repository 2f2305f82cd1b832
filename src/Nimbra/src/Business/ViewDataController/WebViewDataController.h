#pragma once

#include <QObject>

// The web pages the account SDK opens for the launcher.
class WebViewDataController : public QObject {
    Q_OBJECT
public:
    explicit WebViewDataController(QObject* parent = nullptr);

    virtual void openLicenseChild();
    virtual void openLicenseUser();
    virtual void openLicensePrivacy();
    virtual void openUserCenter();
    virtual void openFeedback();
    virtual void openAnnouncement();

signals:
    void triggerRefreshAnnouncementInfo();
};
