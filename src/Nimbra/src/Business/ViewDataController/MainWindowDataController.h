#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

class BaseRoundedDialog;
namespace Business::Settings {
class SettingsController;
}
namespace View::Settings {
class SettingsView;
}

// The business side of the launcher window: its loading popup, message boxes, toasts, settings,
// home panels and launch screen, and the launcher's requests to the business process.
class MainWindowDataController : public QObject {
    Q_OBJECT
public:
    // Follows the launcher window's tray, DPI and close-behaviour events when the window exists.
    explicit MainWindowDataController(QObject* parent = nullptr);
    ~MainWindowDataController() override;

    virtual void showLoading(bool visible, QString text);
    // Closes only a loading popup this controller opened.
    virtual void hideLoading();
    // A button shows only with a text; its action runs on a click, then the box closes. A final box
    // is the last one: later requests are dropped with their actions.
    virtual void showMessageBox(QString title, QString content, QString firstText,
                                std::function<void()> firstAction, QString secondText,
                                std::function<void()> secondAction, bool isFinal);
    virtual void showSingleButtonMessageBox(QString title, QString content, QString buttonText,
                                            std::function<void()> action, bool isFinal);
    virtual void closeMessageBox();
    virtual void showToast(QString text, bool flag, int durationMs);
    virtual void showInformationDialog(QString title, QString content);
    virtual void showSettings(bool visible);
    virtual void setHomePanelVisible(bool visible);
    virtual void setContentLoadingVisible(bool visible);
    // True shows the launch screen instead of the home view.
    virtual void setLaunchScreenVisible(bool visible);
    // Empty selects the built-in picture.
    virtual void setBackgroundPicture(QString path);
    // The test-phase notice line, when the box asks for it.
    virtual void showBetaTip();

    // Read by tests.
    Business::Settings::SettingsController* settings() const { return settingsController; }
    BaseRoundedDialog* settingsWindow() const { return settingsDialog; }
    bool isLoadingShown() const { return loadingShown; }

public slots:
    // Closes the settings (which keeps what they changed) and then the loading popup.
    virtual void triggerLogoutIsKicked_slot();
    void minimizedToSystemTray_slot();
    void dpiChanged_slot();
    void closeWindowBehaviorChanged_slot(int oldBehavior, int newBehavior);
    void mailClicked_slot(const QString& mail);
    // Spelt as the settings controller's signal is.
    void requestHanldeNonWriteableDirectory_slot();

signals:
    void requestCheckSelfUpdate();
    void requestOpenLicenseChild();
    void requestOpenLicenseUser();
    void requestOpenLicensePrivacy();
    void requestOpenUserCenter();
    void requestOpenCostDetail();
    void requestOpenGratisTimeLengthDetail();
    void requestOpenPlayCard();
    void requestPreviewGameWindow(QSize previewGameWindowSize);
    void requestOpenGameKeepAliveDurationTips();
    void requestOpenRecommendNodeTips();

private:
    void createSettings();
    void closeSettings();

    bool loadingShown = false;
    Business::Settings::SettingsController* settingsController = nullptr;
    BaseRoundedDialog* settingsDialog = nullptr;
    View::Settings::SettingsView* settingsView = nullptr;
};
