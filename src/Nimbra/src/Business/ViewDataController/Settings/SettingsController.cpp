/*
 * Binds the settings view to observable fields, fills them from the stored settings and writes
 * them back when the view closes. bindView makes the connections first and loads values
 * afterwards, so the loaded values reach the widgets. Edits flow back into the fields and stay in
 * memory until dialogClosed calls applySettings; the screenshot directory is the exception and is
 * stored as soon as it is chosen. displayModeIndex has meaning only against resolutionOptions, so
 * list and index must be renewed together, as loadValues and reloadDisplayModes do.
 */
#include "Business/ViewDataController/Settings/SettingsController.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QScreen>
#include <QUrl>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/ReportWorker/LauncherReportWorker.h"
#include "Business/ReportWorker/ReportWorker.h"
#include "Config/BoxCenter.h"
#include "Config/ConfigCenter.h"
#include "Config/FunctionSwitchCenter.h"
#include "Config/TextCenter.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "Utils/PathHelper.h"
#include "View/Settings/AboutView.h"
#include "View/Settings/AccountInfoView.h"
#include "View/Settings/AppSettingView.h"
#include "View/Settings/GameSettingView.h"
#include "View/Settings/SettingsView.h"
#include "View/Settings/SideBar.h"
#include "win/registry.h"

namespace Business::Settings {

namespace {

// Ids looked up in FunctionSwitchCenter. The first three decide whether there is an account
// section, the last whether the node setting is visible.
constexpr int kCoinRecordFunction = 4;
constexpr int kAccountSettingFunction = 5;
constexpr int kFreeTimeRecordFunction = 6;
constexpr int kSelectNodeFunction = 10;

// Arguments of the summary reports: the source is the same for all reports made here, the kind
// names the setting that changed.
constexpr int kSourceSettings = 1;
constexpr int kKindStayActive = 1;
constexpr int kKindWindowType = 2;
constexpr int kKindWindowSize = 3;
constexpr int kKindClose = 4;
constexpr int kKindAutoRun = 5;

// Used by applySettings when the selected index lies outside the list of durations.
constexpr int kDefaultKeepAliveMinutes = 5;

// Windows starts the programs listed under this key when the user signs in. It belongs to the
// current user, and the entry is named after the application.
const QString kRunKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// These texts are both the side bar entries and the keys of the section map, so the two uses must
// stay identical for an entry to find its page.
const QString kGameSection = QStringLiteral("游戏设置");
const QString kAccountSection = QStringLiteral("账户设置");
const QString kAppSection = QStringLiteral("软件设置");
const QString kAboutSection = QStringLiteral("关于");

// Shared by all controllers and empty until setDirectoryChooser is called. As a function-local
// static it is created on first use, so it does not depend on static initialisation order.
SettingsController::DirectoryChooser& chooser() {
    static SettingsController::DirectoryChooser current;
    return current;
}

// The result is empty when the user cancels the standard dialog, and the caller relies on that.
QString chooseDirectory(const QString& caption, const QString& start) {
    if (chooser()) {
        return chooser()(caption, start);
    }
    return QFileDialog::getExistingDirectory(nullptr, caption, start, QFileDialog::ShowDirsOnly);
}

// A missing application or switch centre counts as off, so optional parts stay hidden then.
bool switchOn(int id) {
    NimbraApp* app = NimbraApp::instance();
    FunctionSwitchCenter* switches = app != nullptr ? app->functionSwitchCenter() : nullptr;
    return switches != nullptr && switches->isFunctionEnabled(id);
}

// Keeps the order of sizes, so an index into the texts is also an index into resolutionOptions. A
// size of 1280 by 720 becomes "1280 x 720".
QStringList sizeTexts(const QList<QSize>& sizes) {
    QStringList texts;
    for (const QSize& size : sizes) {
        texts << QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
    }
    return texts;
}

// Carries a field's changes to the view. qOverload picks the signal that matches the field's type.
// Connecting does not deliver the present value, so fields have to be set after they are bound.
template <typename T, typename Receiver, typename Slot>
void bindField(Binding::BaseField<T>& field, Receiver* receiver, Slot slot) {
    QObject::connect(&field, qOverload<T>(&Binding::BaseFieldObject::changed), receiver, slot);
}

// The opposite direction: a change made in the view updates the field. Settings the user can edit
// in place are bound with both helpers, those that are only displayed with bindField alone.
template <typename T, typename Sender, typename Signal>
void bindBack(Sender* sender, Signal signal, Binding::BaseField<T>& field) {
    QObject::connect(sender, signal, &field, qOverload<T>(&Binding::BaseFieldObject::update));
}

}  // namespace

// Passing an empty chooser brings the standard directory dialog back.
void SettingsController::setDirectoryChooser(DirectoryChooser replacement) {
    chooser() = std::move(replacement);
}

SettingsController::SettingsController(QObject* parent) : QObject(parent) {}

// Meant to run once for a view: a second call with the same one would connect its signals again
// and run the slots twice. A null view is stored and nothing else happens.
void SettingsController::bindView(View::Settings::SettingsView* settingsView) {
    view = settingsView;
    if (view == nullptr) {
        return;
    }
    using namespace View::Settings;
    // Each page may be absent; its bindings are then skipped and the others still work.
    if (GameSettingView* game = view->gameSettingView()) {
        game->setDisplayModeTips(uiText(QStringLiteral("pc_resolution_settings_remarks_tips")));
        bindField(displayModeList, game, &GameSettingView::displayModeListChanged_slot);
        bindField(displayModeIndex, game, &GameSettingView::displayModeChanged_slot);
        bindBack(game, &GameSettingView::displayModeChanged, displayModeIndex);
        bindField(recommendResolutionIndex, game, &GameSettingView::recommendResolutionIndexChanged_slot);
        bindField(gameScreenshotDirectory, game, &GameSettingView::gameScreenshotDirectoryChanged_slot);
        bindField(gameKeepAliveDurations, game, &GameSettingView::gameKeepAliveDurationsChanged_slot);
        bindField(gameKeepAliveMinuteIndex, game, &GameSettingView::gameKeepAliveMinuteIndexChanged_slot);
        bindBack(game, &GameSettingView::gameKeepAliveDurationChanged, gameKeepAliveMinuteIndex);
        bindField(autoRecommendNode, game, &GameSettingView::autoRecommendNodeChanged_slot);
        bindBack(game, &GameSettingView::recommendNodeChanged, autoRecommendNode);
        bindField(gameKeepAliveSettingVisible, game, &GameSettingView::setKeepAliveSettingVisible);
        bindField(recommendNodeSettingVisible, game, &GameSettingView::setRecommendNodeVisible);
        connect(game, &GameSettingView::openGameScreenshotSaveDirectory, this,
                &SettingsController::openGameScreenshotSaveDirectory_slot);
        connect(game, &GameSettingView::changedGameScreenshotSaveDirectory, this,
                &SettingsController::changedGameScreenshotSaveDirectory_slot);
        connect(game, &GameSettingView::triggerPreviewResolution, this,
                &SettingsController::triggerPreviewResolution_slot);
        connect(game, &GameSettingView::clickedGameKeepAliveDurationTips, this,
                &SettingsController::requestOpenGameKeepAliveDurationTips);
        connect(game, &GameSettingView::clickedRecommendNodeTips, this,
                &SettingsController::requestOpenRecommendNodeTips);
    }
    if (AccountInfoView* account = view->accountInfoView()) {
        connect(account, &AccountInfoView::passportSafetyClicked, this,
                &SettingsController::requestOpenUserCenter);
        connect(account, &AccountInfoView::freeTimeSpentClicked, this,
                &SettingsController::requestOpenGratisTimeLengthDetail);
        connect(account, &AccountInfoView::glintCoinsSpentClicked, this,
                &SettingsController::requestOpenCostDetail);
        bindField(consumeRecordVisible, account, &AccountInfoView::consumeRecordVisibleChanged_slot);
        bindField(freeTimeRecordVisible, account, &AccountInfoView::freeTimeRecordVisibleChanged_slot);
        bindField(consumeRecordWidgetVisible, account,
                  &AccountInfoView::consumeRecordWidgetVisibleChanged_slot);
        bindField(accountSettingVisible, account, &AccountInfoView::accountSettingVisibleChanged_slot);
    }
    if (AppSettingView* app = view->appSettingView()) {
        bindField(autoRun, app, &AppSettingView::autoRunChanged_slot);
        bindBack(app, &AppSettingView::autoRunChecked, autoRun);
        bindField(exitWhenClose, app, &AppSettingView::closeModeChanged_slot);
        bindBack(app, &AppSettingView::closeModeChanged, exitWhenClose);
    }
    if (AboutView* about = view->aboutView()) {
        bindField(customerServiceMail, about, &AboutView::mailChanged_slot);
        connect(about, &AboutView::checkUpdateClicked, this, &SettingsController::checkUpdateClicked);
        connect(about, &AboutView::licenseChildClicked, this, &SettingsController::requestOpenLicenseChild);
        connect(about, &AboutView::licenseUserClicked, this, &SettingsController::requestOpenLicenseUser);
        connect(about, &AboutView::licensePrivacyClicked, this,
                &SettingsController::requestOpenLicensePrivacy);
        connect(about, &AboutView::mailClicked, this, &SettingsController::mailClicked);
    }
    if (SideBar* bar = view->sideBar()) {
        bindField(indexList, bar, &SideBar::indexListChanged_slot);
    }
    // Closing the view is what saves the settings; there is no separate confirm step.
    connect(view, &SettingsView::closed, this, &SettingsController::dialogClosed);
    NimbraApp* application = NimbraApp::instance();
    if (NimbraWindowManager* manager = application != nullptr ? application->windowManager() : nullptr) {
        connect(manager, &NimbraWindowManager::triggerScreenChanged, this,
                &SettingsController::dialogScreenChanged);
    }

    const bool accountOn = switchOn(kAccountSettingFunction);
    const bool coinRecordOn = switchOn(kCoinRecordFunction);
    const bool freeTimeOn = switchOn(kFreeTimeRecordFunction);
    const bool selectNodeOn = switchOn(kSelectNodeFunction);
    // One enabled part is enough for the account section to appear; the visibility fields set
    // further down hide the parts that are off.
    const bool withAccount = accountOn || coinRecordOn || freeTimeOn;

    QStringList names{kGameSection};
    if (withAccount) {
        names << kAccountSection;
    }
    names << kAppSection << kAboutSection;
    indexList.set(names);

    // QMap sorts by key, so it cannot carry the order of the sections; indexList does that. The
    // account page is entered under the same condition as its name, which keeps both in step.
    QMap<QString, QWidget*> sectionMap;
    sectionMap.insert(kGameSection, view->gameSettingView());
    if (withAccount) {
        sectionMap.insert(kAccountSection, view->accountInfoView());
    }
    sectionMap.insert(kAppSection, view->appSettingView());
    sectionMap.insert(kAboutSection, view->aboutView());
    view->setSectionMap(sectionMap);

    // Has to come after the bindings above, or the widgets would miss the loaded values.
    loadValues();

    gameKeepAliveSettingVisible.set(BusinessDataOperator::isGameKeepAliveSettingEnabled());
    recommendNodeSettingVisible.set(selectNodeOn);
    consumeRecordVisible.set(coinRecordOn);
    freeTimeRecordVisible.set(freeTimeOn);
    // The record area is needed as soon as either of the two records is shown.
    consumeRecordWidgetVisible.set(coinRecordOn || freeTimeOn);
    accountSettingVisible.set(accountOn);
    // With all three parts off the account page was left out of the section map, so it is hidden
    // here directly.
    if (!consumeRecordVisible.value() && !freeTimeRecordVisible.value() && !accountSettingVisible.value()) {
        if (QWidget* account = view->accountInfoView()) {
            account->hide();
        }
    }
}

void SettingsController::loadValues() {
    ConfigCenter* config = ConfigCenter::instance();
    const BusinessDataOperator::ResolutionOptions options = BusinessDataOperator::getResolutionOptions();
    resolutionOptions = options.sizes;
    displayModeList.set(sizeTexts(resolutionOptions));
    recommendResolutionIndex.set(options.recommendIndex);
    // The default index applies only while no size is stored. A stored size is looked up in the
    // list; if it is not offered, the recommended row is taken, or row 0 when there is none. A
    // stored 1600 x 900 missing from the list gives row 2 with recommendIndex 2, and row 0 with
    // -1.
    int mode = options.defaultIndex;
    if (config->hasGameWindowSize()) {
        mode = int(resolutionOptions.indexOf(config->gameWindowSize()));
        if (mode < 0) {
            mode = options.recommendIndex >= 0 ? options.recommendIndex : 0;
        }
    }
    displayModeIndex.set(mode);

    const QList<int> durations{5, 10};
    gameKeepAliveDurations.set(durations);
    // indexOf gives -1 for a duration that is not offered, and qMax turns that into the first
    // entry. A stored 10 selects index 1, a stored 7 selects index 0 and so 5 minutes.
    gameKeepAliveMinuteIndex.set(qMax(0, int(durations.indexOf(config->gameKeepAliveDuration()))));
    autoRecommendNode.set(config->defaultEnterRecommendNode());
    gameScreenshotDirectory.set(config->saveGameScreenshotDirectory());
    // Asked from the system's auto-start state, not from ConfigCenter, as the entry can be changed
    // outside the application.
    autoRun.set(isAutoRunEnabled(QCoreApplication::applicationName()));
    exitWhenClose.set(config->closeWindowBehavior() == 1);
    customerServiceMail.set(
        BoxCenter::currentValue(QStringLiteral("customer_service_email")).toString().trimmed());
}

// Handles each setting on its own: the old value is read before the new one is written, because
// the comparisons and the reports need both.
void SettingsController::applySettings() {
    ConfigCenter* config = ConfigCenter::instance();
    const int mode = displayModeIndex.value();

    // Row 0 of the display modes is the full-screen entry, the same convention that refreshOptions
    // of the display-mode dialog follows.
    const bool fullScreen = mode == 0;
    const bool fullScreenBefore = config->gameWindowExclusiveFullscreen();
    if (fullScreen != fullScreenBefore) {
        config->setGameWindowExclusiveFullscreen(fullScreen);
        (new SettingInfoSummaryReportWorker(this))
            ->reportNumber(kKindWindowType, kSourceSettings, boolReportValue(fullScreenBefore),
                           boolReportValue(fullScreen));
    }

    // An index outside the list stores no size, so the one kept before remains.
    if (mode >= 0 && mode < resolutionOptions.size()) {
        const QSize size = resolutionOptions.at(mode);
        // Without a stored size the chosen one is saved even if it equals what gameWindowSize
        // returns, so that hasGameWindowSize can tell later that a choice was made.
        const bool stored = config->hasGameWindowSize();
        const QSize sizeBefore = config->gameWindowSize();
        if (!stored || size != sizeBefore) {
            config->setGameWindowSize(size);
            auto* choice = new DisplayModeChoiceReportWorker(this);
            choice->setSize(size);
            choice->triggerReport();
            (new SettingInfoSummaryReportWorker(this))
                ->reportSize(kKindWindowSize, kSourceSettings, sizeBefore, size);
        }
    }

    if (autoRecommendNode.value() != config->defaultEnterRecommendNode()) {
        config->setDefaultEnterRecommendNode(autoRecommendNode.value());
    }

    const QString appName = QCoreApplication::applicationName();
    const bool autoRunBefore = isAutoRunEnabled(appName);
    bool autoRunAfter = autoRunBefore;
    // The entry is touched only when the wanted state differs from the present one.
    if (autoRunBefore != autoRun.value()) {
        bool written = false;
        if (autoRun.value()) {
            // The path is written in quotes because it may contain spaces, and Windows reads the
            // value as a command line.
            const QString path =
                QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).replace('/', '\\');
            written = win::writeRegistryString(kRunKey, appName, QStringLiteral("\"%1\"").arg(path));
        } else {
            written = win::removeRegistryValue(kRunKey, appName);
        }
        // What is reported is what the store holds, whether or not the change went through.
        autoRunAfter = isAutoRunEnabled(appName);
        if (!written || autoRunAfter != autoRun.value()) {
            LOG_ERROR("Start with the desktop session could not be turned {}.",
                      autoRun.value() ? "on" : "off");
        }
    }

    const int closeBefore = config->closeWindowBehavior();
    config->setCloseWindowBehavior(exitWhenClose.value() ? 1 : 0);
    // Read back after storing, so that the comparison and the reports use what the configuration
    // holds.
    const int closeAfter = config->closeWindowBehavior();

    const QList<int>& durations = gameKeepAliveDurations.value();
    const int index = gameKeepAliveMinuteIndex.value();
    // Turns the index into minutes: with 5 and 10 offered, index 1 gives 10, while -1 or 2 gives
    // the default of 5.
    const int minutes =
        index >= 0 && index < durations.size() ? durations.at(index) : kDefaultKeepAliveMinutes;
    const int minutesBefore = config->gameKeepAliveDuration();
    if (minutes != minutesBefore) {
        config->setGameKeepAliveDuration(minutes);
    }

    const bool autoRunChanged = autoRunBefore != autoRunAfter;
    const bool closeChanged = closeBefore != closeAfter;
    const bool keepAliveChanged = minutes != minutesBefore;
    // One combined report covers these three settings when at least one changed; each changed one
    // then gets its own summary report. Durations are reported in seconds, so 10 minutes goes out
    // as 600.
    if (autoRunChanged || closeChanged || keepAliveChanged) {
        (new SettingInfoChangeReportWorker(this))
            ->report(autoRunBefore, autoRunAfter, closeBefore, closeAfter, minutesBefore * 60, minutes * 60);
    }
    if (autoRunChanged) {
        (new SettingInfoSummaryReportWorker(this))
            ->reportBool(kKindAutoRun, kSourceSettings, autoRunBefore, autoRunAfter);
    }
    if (closeChanged) {
        (new SettingInfoSummaryReportWorker(this))
            ->reportNumber(kKindClose, kSourceSettings, closeBehaviorReportValue(closeBefore),
                           closeBehaviorReportValue(closeAfter));
    }
    if (keepAliveChanged) {
        (new SettingInfoSummaryReportWorker(this))
            ->reportNumber(kKindStayActive, kSourceSettings, minutesBefore * 60, minutes * 60);
    }
}

// Keeps the selection by size and not by index, because after a screen change the same index may
// stand for another size. The size has to be taken before resolutionOptions is replaced.
void SettingsController::reloadDisplayModes() {
    const int mode = displayModeIndex.value();
    const bool remembered = mode >= 0 && mode < resolutionOptions.size();
    const QSize size = remembered ? resolutionOptions.at(mode) : QSize();

    const BusinessDataOperator::ResolutionOptions options = BusinessDataOperator::getResolutionOptions();
    resolutionOptions = options.sizes;
    displayModeList.set(sizeTexts(resolutionOptions));
    // Row 0 is the fallback, so the search starts at 1. If 1280 x 720 moves from row 2 to row 1,
    // found becomes 1; if it is no longer offered, the selection falls back to full screen.
    int found = 0;
    if (remembered) {
        for (int i = 1; i < resolutionOptions.size(); ++i) {
            if (resolutionOptions.at(i) == size) {
                found = i;
                break;
            }
        }
    }
    // Passing through 0 makes the next line a change of value whenever found is not 0, even if the
    // index is the same as before the list was rebuilt.
    displayModeIndex.set(0);
    displayModeIndex.set(found);
    recommendResolutionIndex.set(options.recommendIndex);
}

void SettingsController::dialogClosed() {
    // Saved before the signal goes out, so receivers of requestClose already find the new settings
    // stored.
    applySettings();
    emit requestClose();
}

void SettingsController::changedGameScreenshotSaveDirectory_slot() {
    ConfigCenter* config = ConfigCenter::instance();
    const QString current = config->saveGameScreenshotDirectory();
    QString chosen = chooseDirectory(QStringLiteral("选择截图保存目录"), current);
    // Cancelled, so the present directory stays.
    if (chosen.isEmpty()) {
        return;
    }
    chosen = PathHelper::appendFolderIfMissing(chosen, QCoreApplication::applicationName());
    // Tests the final path, after the application's folder was added, and not the one the user
    // picked. On failure neither the configuration nor the field is changed.
    if (!PathHelper::isDirectoryWritable(chosen)) {
        emit requestHanldeNonWriteableDirectory();
        return;
    }
    if (chosen != current) {
        // Stored at once and not on closing: applySettings does not write the directory, so the
        // field and the configuration have to be updated together here.
        config->setSaveGameScreenshotDirectory(chosen);
        gameScreenshotDirectory.set(chosen);
    }
}

void SettingsController::checkUpdateClicked() {
    emit requestCheckUpdate();
}

// Only the display modes depend on the screen; edits to the other settings that are not saved yet
// are left alone.
void SettingsController::dialogScreenChanged() {
    reloadDisplayModes();
}

void SettingsController::openGameScreenshotSaveDirectory_slot() {
    // fromLocalFile is needed because a plain Windows path would have its drive letter read as a
    // URL scheme.
    QDesktopServices::openUrl(QUrl::fromLocalFile(ConfigCenter::instance()->saveGameScreenshotDirectory()));
}

// The index refers to resolutionOptions as last loaded; one outside it is ignored. A preview only
// emits the size and stores nothing.
void SettingsController::triggerPreviewResolution_slot(int index) {
    if (index < 0 || index >= resolutionOptions.size()) {
        return;
    }
    const QSize size = resolutionOptions.at(index);
    LOG_INFO("Request preview game window:({}，{})。", size.width(), size.height());
    emit requestPreviewGameWindow(size);
}

}  // namespace Business::Settings
