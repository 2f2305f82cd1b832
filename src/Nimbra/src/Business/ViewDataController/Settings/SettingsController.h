#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

#include "Binding/BaseField.h"

namespace View::Settings {
class SettingsView;
}

namespace Business::Settings {

// The data side of the settings window: loads the settings into observable fields the window's
// sections follow, takes their edits back, and writes what changed when the window closes. Made for
// each opening of the window and deleted when it closes. GUI thread.
class SettingsController : public QObject {
    Q_OBJECT
public:
    // Asks for a folder: caption and start folder in, the chosen folder out (empty when cancelled).
    using DirectoryChooser = std::function<QString(const QString& caption, const QString& start)>;
    // Replaces the system folder chooser; an empty function puts it back.
    static void setDirectoryChooser(DirectoryChooser chooser);

    explicit SettingsController(QObject* parent = nullptr);

    virtual void bindView(View::Settings::SettingsView* view);

    // What the window shows, for the window's owner and tests.
    const QStringList& sections() const { return indexList.value(); }
    int displayModeIndexValue() const { return displayModeIndex.value(); }
    const QList<QSize>& offeredSizes() const { return resolutionOptions; }

signals:
    void requestClose();
    void requestCheckUpdate();
    void requestOpenLicenseChild();
    void requestOpenLicenseUser();
    void requestOpenLicensePrivacy();
    void mailClicked(const QString& mail);
    void requestOpenUserCenter();
    void requestOpenCostDetail();
    void requestOpenGratisTimeLengthDetail();
    // Spelt as the rest of the client spells it.
    void requestHanldeNonWriteableDirectory();
    void requestPreviewGameWindow(QSize previewGameWindowSize);
    void requestOpenGameKeepAliveDurationTips();
    void requestOpenRecommendNodeTips();

public slots:
    // The window is closing: what it changed is kept, then requestClose.
    virtual void dialogClosed();
    // Asks for another screenshot folder.
    virtual void changedGameScreenshotSaveDirectory_slot();
    void checkUpdateClicked();
    void dialogScreenChanged();
    void openGameScreenshotSaveDirectory_slot();
    void triggerPreviewResolution_slot(int index);

protected:
    void loadValues();
    void applySettings();
    void reloadDisplayModes();

    QPointer<View::Settings::SettingsView> view;

    Binding::BaseField<QStringList> indexList{QStringList()};
    Binding::BaseField<QStringList> displayModeList{QStringList()};
    QList<QSize> resolutionOptions;
    Binding::BaseField<int> displayModeIndex{0};
    Binding::BaseField<int> recommendResolutionIndex{-1};
    Binding::BaseField<QString> gameScreenshotDirectory{QString()};
    Binding::BaseField<QList<int>> gameKeepAliveDurations{QList<int>()};
    Binding::BaseField<int> gameKeepAliveMinuteIndex{0};
    Binding::BaseField<bool> autoRecommendNode{true};
    Binding::BaseField<bool> autoRun{false};
    Binding::BaseField<bool> exitWhenClose{false};
    Binding::BaseField<QString> customerServiceMail{QString()};
    Binding::BaseField<bool> gameKeepAliveSettingVisible{false};
    Binding::BaseField<bool> recommendNodeSettingVisible{true};
    Binding::BaseField<bool> consumeRecordVisible{true};
    Binding::BaseField<bool> freeTimeRecordVisible{true};
    Binding::BaseField<bool> consumeRecordWidgetVisible{true};
    Binding::BaseField<bool> accountSettingVisible{true};
};

}  // namespace Business::Settings
