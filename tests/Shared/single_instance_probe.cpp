// Starts as the given single-instance id and reports on stdout what happened:
// "second" when another instance runs, else "instance same|different" and every message received.
// With "--release-on-message" the first message also gives up the instance ("released").
#include <QApplication>

#include <cstdio>

#include "App/BaseAppManager.h"
#include "App/QtSingleApplication.h"

namespace {

class ProbeManager : public BaseAppManager {
public:
    bool releaseOnMessage = false;

    void onSingleReceivedAppMessage(QString msg) override {
        std::printf("message:%s\n", msg.toUtf8().constData());
        if (releaseOnMessage) {
            qobject_cast<QtSingleApplication*>(application)->releaseInstance();
            std::printf("released\n");
        }
        std::fflush(stdout);
    }
    bool initApp() override { return true; }
    void releaseApp() override {}
    void showApp() override {}
};

}  // namespace

int main(int argc, char** argv) {
    const QString id = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    ProbeManager manager;
    manager.releaseOnMessage = argc > 2 && QByteArray(argv[2]) == "--release-on-message";
    QApplication* app = manager.createApplication(argc, argv, id);
    if (app == nullptr) {
        std::printf("second\n");
        return 0;
    }
    const bool same = manager.createApplication(argc, argv, id) == app;
    std::printf("instance %s\n", same ? "same" : "different");
    std::fflush(stdout);
    return app->exec();
}
