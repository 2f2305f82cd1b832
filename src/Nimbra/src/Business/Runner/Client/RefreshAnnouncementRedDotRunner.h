#pragma once

#include <QPointer>

#include "Business/Runner/BusinessAbstractRunner.h"

class HomePageDataController;

// The red dot of the home page's announcement button: shown when the announcement service has
// something new for the player, hidden otherwise and on any failure.
class RefreshAnnouncementRedDotRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    using BusinessAbstractRunner::BusinessAbstractRunner;

    // Before run().
    void setHomePageDataController(HomePageDataController* controller) { homePage = controller; }

    bool check() override;
    // Sends its request itself: there is no operator to build.
    bool buildOperator() override { return true; }
    void startOperator() override;
    void onOperatorSucceed() override {}
    void onOperatorFailed(QString) override {}
    void onOperatorNetworkError(int, int) override {}

    // The uid field of the request: the open id when it is a decimal that fits, else 0.
    static qint32 requestUid(const QString& openId);

private:
    QPointer<HomePageDataController> homePage;
};
