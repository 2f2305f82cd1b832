#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "App/BaseAppManager.h"
#include "Config/ServerEnvironment.h"

class QTranslator;
class BoxCenter;
class BusinessProcess;
class FunctionSwitchCenter;
class HomePageWidget;
class IReportExecutor;
class LanguagesCenter;
class MainWindowController;
class NimbraPreviewWindowController;
class NimbraWindowController;
class NimbraWindowManager;
class OstrelSDKViewBridge;
class OstrelSDKWrapper;
class SystemTray;
class TextCenter;
class QWidget;
namespace EventReportSpace {
class EventReporter;
}
namespace NimbraSDKWrapperSpace {
class NimbraSDKWrapper;
}

// The client's application object: creates its services in a fixed order, holds them, and takes
// them down again on the one way out, quitApp.
class NimbraApp : public BaseAppManager {
    Q_OBJECT
public:
    static NimbraApp* instance();

    bool initFonts() override;
    // Qt's own texts (its dialogs, the standard buttons) in Chinese: Qt's translation, installed on the
    // application that owns it; null, with a warning, when the system has none.
    static QTranslator* installQtTranslations();
    bool initApp() override;
    void releaseApp() override;
    void showApp() override;
    void startFirstBusiness();
    // Once, after the user accepted the agreement.
    void initializeAfterAgreement();
    void quitApp(int exitCode);

    // Refreshed with the current configuration on every call; null before initApp.
    EventReportSpace::EventReporter* eventReporter();
    BoxCenter* boxCenter() const { return boxCenterPtr; }
    TextCenter* textCenter() const { return textCenterPtr; }
    LanguagesCenter* languagesCenter() const { return languagesCenterPtr; }
    FunctionSwitchCenter* functionSwitchCenter() const { return functionSwitchCenterPtr; }
    OstrelSDKWrapper* ostrelSdkWrapper() const { return ostrelSdkWrapperPtr; }
    NimbraSDKWrapperSpace::NimbraSDKWrapper* nimbraSdkWrapper() const { return nimbraSdkWrapperPtr; }
    MainWindowController* mainWindowController() const { return mainWindowControllerPtr; }
    NimbraWindowManager* windowManager() const { return windowManagerPtr; }
    NimbraWindowController* windowController() const { return nimbraWindowController; }
    SystemTray* systemTray() const { return systemTrayPtr; }
    NimbraPreviewWindowController* previewWindowController() const { return previewWindowControllerPtr; }
    HomePageWidget* homePageWidget() const;

    // Puts other objects (a test's doubles) in place of the application's components while it
    // lives; what it replaced comes back afterwards. Not owned. GUI thread only.
    class ComponentScope {
    public:
        ComponentScope() = default;
        ~ComponentScope();
        ComponentScope(const ComponentScope&) = delete;
        ComponentScope& operator=(const ComponentScope&) = delete;

        ComponentScope& setOstrelSdkWrapper(OstrelSDKWrapper* wrapper);
        ComponentScope& setNimbraSdkWrapper(NimbraSDKWrapperSpace::NimbraSDKWrapper* wrapper);
        ComponentScope& setWindowManager(NimbraWindowManager* manager);
        ComponentScope& setWindowController(NimbraWindowController* controller);
        ComponentScope& setSystemTray(SystemTray* tray);
        ComponentScope& setPreviewWindowController(NimbraPreviewWindowController* controller);
        ComponentScope& setMainWindowController(MainWindowController* window);
        ComponentScope& setEventReporter(EventReportSpace::EventReporter* reporter);
        ComponentScope& setFunctionSwitchCenter(FunctionSwitchCenter* center);
        ComponentScope& setTextCenter(TextCenter* center);

    private:
        template <typename T>
        ComponentScope& replace(T* NimbraApp::*member, T* value);

        std::vector<std::function<void()>> restores;
    };

    bool isRestartRequested() const { return restartRequested; }
    // A quit was asked for; the exit code it asked for. Start-up stops there even before the event loop runs.
    bool isQuitRequested() const { return quitRequested; }
    int requestedExitCode() const { return exitCodeRequested; }

    // The account-SDK environment number of the current server environment, or the debug tool's
    // override of it.
    static int sdkEnvironmentIndex(bool flag = false);
    // The same for a given environment and override value (override values 1 to 12 replace it).
    static int sdkEnvironmentIndexFor(ServerEnvironment env, bool flag, int overrideValue);
    static QString logUploadUrl();
    static QString kibanaUrl();
    static QString localIpv4Address();

public slots:
    void onSingleReceivedAppMessage(QString msg) override;
    void onRestartApp();
    void onQuitApp();
    void onSystemTrayShowWindow();

protected:
    NimbraApp();

private:
    void createComponents();
    void createSystemTray();
    bool initOstrelSdk();
    void initReporters();
    template <typename OwnExecutor>
    IReportExecutor* createReportExecutor(void (OstrelSDKWrapper::*forward)(const QString&, const QString&),
                                          const char* channel);
    void initNimbraSdk();
    void sendSdkEnvironment();

    bool restartRequested = false;
    MainWindowController* mainWindowControllerPtr = nullptr;
    NimbraWindowController* nimbraWindowController = nullptr;
    NimbraPreviewWindowController* previewWindowControllerPtr = nullptr;
    SystemTray* systemTrayPtr = nullptr;
    OstrelSDKWrapper* ostrelSdkWrapperPtr = nullptr;
    NimbraSDKWrapperSpace::NimbraSDKWrapper* nimbraSdkWrapperPtr = nullptr;
    bool initialised = false;
    bool agreementInitialised = false;
    bool shown = false;
    BusinessProcess* businessProcess = nullptr;
    NimbraWindowManager* windowManagerPtr = nullptr;
    OstrelSDKViewBridge* sdkViewBridge = nullptr;
    BoxCenter* boxCenterPtr = nullptr;
    TextCenter* textCenterPtr = nullptr;
    LanguagesCenter* languagesCenterPtr = nullptr;
    EventReportSpace::EventReporter* eventReporterPtr = nullptr;
    IReportExecutor* logReportExecutor = nullptr;
    IReportExecutor* kibanaReportExecutor = nullptr;
    FunctionSwitchCenter* functionSwitchCenterPtr = nullptr;
    int64_t sdkEnvironmentCallbackId = 0;
    bool quitRequested = false;
    int exitCodeRequested = 0;
};
