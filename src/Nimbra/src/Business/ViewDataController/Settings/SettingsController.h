#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

namespace View::Settings {
class SettingsView;
}

namespace Business::Settings {

// The business side of the settings window: binds its view and turns the view's requests into
// signals of the business process. Made for each opening of the window and deleted when it closes.
class SettingsController : public QObject {
    Q_OBJECT
public:
    explicit SettingsController(QObject* parent = nullptr);

    virtual void bindView(View::Settings::SettingsView* view);
    // The window is closing: what it changed is kept, then requestClose.
    virtual void dialogClosed();

public slots:
    // Asks for another screenshot folder.
    virtual void changedGameScreenshotSaveDirectory_slot();

signals:
    void requestCheckUpdate();
    void requestOpenLicenseChild();
    void requestOpenLicenseUser();
    void requestOpenLicensePrivacy();
    void requestOpenUserCenter();
    void requestOpenCostDetail();
    void requestOpenGratisTimeLengthDetail();
    void requestPreviewGameWindow(QSize previewGameWindowSize);
    void requestOpenGameKeepAliveDurationTips();
    void requestOpenRecommendNodeTips();
    void mailClicked(const QString& mail);
    // Spelt as the rest of the client spells it.
    void requestHanldeNonWriteableDirectory();
    void requestClose();

protected:
    QPointer<View::Settings::SettingsView> view;
};

}  // namespace Business::Settings
