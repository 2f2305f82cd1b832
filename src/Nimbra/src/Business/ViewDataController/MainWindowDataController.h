#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

// The business side of the launcher window: its loading popup, message boxes, toasts, settings,
// home panels and launch screen, and the launcher's requests to the business process.
class MainWindowDataController : public QObject {
    Q_OBJECT
public:
    explicit MainWindowDataController(QObject* parent = nullptr);

    virtual void showLoading(bool visible, QString text);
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
    virtual void showBetaTip();

public slots:
    // Closes the settings and then the loading popup.
    virtual void triggerLogoutIsKicked_slot();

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
};
