/*
 * Gives the tests access to the recording SDK library through its exported C functions, and
 * supplies subclasses of the wrapper and its view data controller that can run with two
 * controllers missing. The wrapper copies its flags to the view it creates, and they take effect
 * when that view's createControllers runs.
 */
#include "SdkTestSupport.h"

#include "win/library.h"

namespace SdkTest {

namespace {

void* recordingExport(const char* name) {
    // Loaded once, on first use, and kept for the rest of the process, so the recorded state
    // outlives a single test and has to be reset.
    static const win::LibraryHandle library =
        win::loadLibrary(libraryDir(QStringLiteral("recording_sdk")) + QStringLiteral("/libOstrelSDK.so"));
    return win::getProcAddress(library, name);
}

}  // namespace

QString libraryDir(const QString& kind) {
    return QStringLiteral(TEST_SDK_DIR "/") + kind;
}

QString recordedCalls() {
    auto calls = reinterpret_cast<const char* (*)()>(recordingExport("RecordingSdkCalls"));
    return calls != nullptr ? QString::fromUtf8(calls()) : QString();
}

void resetRecording() {
    if (auto reset = reinterpret_cast<void (*)()>(recordingExport("RecordingSdkReset"))) {
        reset();
    }
}

bool answer(const char* command, const char* text) {
    auto function = reinterpret_cast<bool (*)(const char*, const char*)>(recordingExport("RecordingSdkAnswer"));
    return function != nullptr && function(command, text);
}

bool OpenViewDataController::createControllers() {
    const bool created = SdkViewDataController::createControllers();
    // Left out as a build without them would be: never registered, never deleted here.
    if (withoutSecondRealName) {
        secondRealNameController = nullptr;
    }
    if (withoutUiTool) {
        uiToolController = nullptr;
    }
    return created;
}

OstrelSdkQtView::SdkViewDataController* OpenWrapper::createViewDataController() {
    view = new OpenViewDataController(this);
    // Copied at creation: changing the wrapper's flags later does not reach this view.
    view->withoutSecondRealName = withoutSecondRealName;
    view->withoutUiTool = withoutUiTool;
    return view;
}

}  // namespace SdkTest
