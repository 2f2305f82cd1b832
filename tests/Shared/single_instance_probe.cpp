// Starts as the given single-instance id and reports on stdout what happened:
// "second" when another instance runs, else "instance same|different" and every message received.
#include <QApplication>

#include <cstdio>

#include "App/BaseAppManager.h"

namespace {

class ProbeManager : public BaseAppManager {
public:
    void onSingleReceivedAppMessage(QString msg) override {
        std::printf("message:%s\n", msg.toUtf8().constData());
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
