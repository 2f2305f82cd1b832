#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// The account and payment SDK as its client sees it. The library "OstrelSDK" exports
// GetClassObject; texts are UTF-8, callbacks may run on the SDK's own thread.
namespace ostrel_sdk {

inline constexpr char kSdkClassGuid[] = "AB64D5EE-3356-4603-80BF-308C579D199D";
inline constexpr char kTelemetryPluginGuid[] = "1A47402E-7BE0-48F8-AADC-83AEC7CF0AA4";
// A synchronous call of this stand-in for tests: {"ret": 0, "data": [{"name", "param"}, ...]} with
// the asynchronous commands it received, in order (the latest thousand).
inline constexpr char kReceivedCommandsCall[] = "stand_in_received_commands";

// The GUID texts under which the client registers its UI interfaces.
namespace guid {
inline constexpr char kUserAgreement[] = "3AE0608A-5495-4447-96DF-EF663174A120";
inline constexpr char kAccountLogin[] = "A7503FC4-CEA5-45E2-A3A0-C3176E2A66F3";
inline constexpr char kPhoneLogin[] = "0E40EAFD-AE5A-46FC-8CC3-BFEDAADF50E9";
inline constexpr char kDeviceVerification[] = "9D3EAD45-BF15-42F1-A529-7E9CF08E2EAC";
inline constexpr char kRealName[] = "0F221A22-B46D-49AC-8D10-1EC665FA7D08";
inline constexpr char kSecondRealName[] = "31A96140-ED00-4952-8DC5-79B350A35225";
inline constexpr char kSRNGrantPhone[] = "74EFC94E-11FA-45B0-87D0-E6C6D9ED854B";
inline constexpr char kSRNGrantMail[] = "1BDDE425-4D2B-4938-A36C-EFE983C78E5C";
inline constexpr char kVerifyMail[] = "DA66CA61-17CF-4782-9D32-E0776386527D";
inline constexpr char kSafePhone[] = "40BB6EFC-5F9F-4ABF-8546-0E8A86CE29FC";
inline constexpr char kLogoutTips[] = "AE04A525-F27D-4A9A-9134-923FB1C30C7A";
inline constexpr char kUITool[] = "623FF5FE-9531-4BBD-901C-9EE4A1A01E66";
inline constexpr char kCaptcha[] = "60B20829-7473-428A-A7C9-D5E129DB4402";
inline constexpr char kWebViewBridge[] = "EA6F7641-46EE-4721-B9FB-8EA5B8C853FF";
inline constexpr char kPayDialog[] = "F0DB536E-77EC-4718-BEA3-9801A93288FA";
inline constexpr char kQRLogin[] = "91FF1A0E-0CB9-4EB9-BCD9-D109CC18A297";
}  // namespace guid

using Callback = std::function<void(const char*)>;
using VoidCallback = std::function<void()>;
using BoolCallback = std::function<void(bool)>;
using TwoTextCallback = std::function<void(const char*, const char*)>;
using NativeWindowHandle = std::uintptr_t;

class IOstrelSDKInternalPlugin {
public:
    virtual ~IOstrelSDKInternalPlugin() = default;
};

// Telemetry records handed over while a report is started; the SDK keeps them in its report folder.
class ITelemetryPlugin : public IOstrelSDKInternalPlugin {
public:
    virtual void setReportDirectory(const char* dir, const char* reserved1, const char* reserved2) = 0;
    // Not called by the client.
    virtual void unusedEntry() = 0;
    virtual void startKibanaReport(const char* param) = 0;
    virtual void stopKibanaReport(const char* param) = 0;
    virtual void kibanaReport(const char* event, const char* json, const char* reserved, bool flag) = 0;
    virtual void startLogReport(const char* param) = 0;
    virtual void stopLogReport(const char* param) = 0;
    virtual void logReport(const char* event, const char* json, const char* reserved, bool flag) = 0;
};

// The SDK's UI texts by numeric id; a text it gives out goes back through releaseText.
class IOstrelSDKUIContext {
public:
    virtual const char* text(const int& id) = 0;
    virtual void reserved() = 0;
    virtual void releaseText(const char* text) = 0;

protected:
    ~IOstrelSDKUIContext() = default;
};

// The root of every UI interface the client implements and registers.
class IOstrelSDKUIBase {
public:
    virtual ~IOstrelSDKUIBase() = default;
    virtual void notify(unsigned type, const char* json) {
        (void)type;
        (void)json;
    }
    virtual void setContext(IOstrelSDKUIContext* context) { context_.store(context); }
    virtual void setFlag(bool flag) { flag_.store(flag); }

    // The SDK's text of the id, copied; empty without a text source or for an id it does not know.
    std::string text(int id) const {
        IOstrelSDKUIContext* context = context_.load();
        if (context == nullptr) {
            return std::string();
        }
        const char* value = context->text(id);
        if (value == nullptr) {
            return std::string();
        }
        std::string copy(value);
        context->releaseText(value);
        return copy;
    }

private:
    std::atomic<IOstrelSDKUIContext*> context_{nullptr};
    std::atomic<bool> flag_{false};
};

// Display options of the account login page.
struct AccountLoginOptions {
    std::uint8_t unread0[8];
    std::int32_t loginMode;
    bool qrLoginEnabled;
    bool thirdPartyLoginEnabled;
    std::uint8_t unread14[6];
};
static_assert(sizeof(AccountLoginOptions) == 20, "the SDK's record is 20 bytes");

// Display options of the phone login page.
struct PhoneLoginOptions {
    bool guestModeEnabled;
    bool qrLoginEnabled;
    std::uint8_t unread2[3];
};
static_assert(sizeof(PhoneLoginOptions) == 5, "the SDK's record is 5 bytes");

class IOstrelSDKUserAgreementDialogBase : public IOstrelSDKUIBase {
public:
    virtual void showAgreementPage(bool alternativeTitle, VoidCallback userAgreement, VoidCallback privacy,
                                   VoidCallback minorsPrivacy, VoidCallback accept, VoidCallback refuse) = 0;
    virtual void setThirdPrivacyCallback(VoidCallback thirdPrivacy) = 0;
    virtual void hideAgreementPage() = 0;
    virtual bool isAgreementPageShowing() = 0;
};

class IOstrelSDKAccountLoginDialogBase : public IOstrelSDKUIBase {
public:
    virtual void hide() = 0;
    virtual bool isShowing() = 0;
    virtual void setOptions(const AccountLoginOptions* options) = 0;
    virtual void show(const char* account, TwoTextCallback enterGame, VoidCallback registerAccount,
                      VoidCallback close) = 0;
    virtual void setQRLoginCallback(VoidCallback callback) = 0;
    virtual void discardedCallback9(VoidCallback) {}
    virtual void setPhoneLoginCallback(VoidCallback callback) = 0;
    virtual void setForgetPasswordCallback(VoidCallback callback) = 0;
    virtual void discardedCallback12(VoidCallback) {}
    virtual void discardedCallback13(VoidCallback) {}
    virtual void discardedCallback14(VoidCallback) {}
    virtual void discardedCallback15(VoidCallback) {}
    virtual void setUserAgreementCallback(VoidCallback callback) = 0;
    virtual void setPrivacyCallback(VoidCallback callback) = 0;
    virtual void setAgreeProtocolCallback(BoolCallback callback) = 0;
};

class IOstrelSDKPhoneLoginDialogBase : public IOstrelSDKUIBase {
public:
    virtual void hide() = 0;
    virtual void setOptions(const PhoneLoginOptions* options) = 0;
    virtual void show(const char* phone, Callback sendCode, TwoTextCallback enterGame, VoidCallback close) = 0;
    virtual void discardedCallback7(VoidCallback) {}
    virtual void setAccountLoginCallback(VoidCallback callback) = 0;
    virtual void setQRLoginCallback(VoidCallback callback) = 0;
    virtual void discardedCallback10(VoidCallback) {}
    virtual void setUserAgreementCallback(VoidCallback callback) = 0;
    virtual void setPrivacyCallback(VoidCallback callback) = 0;
    virtual void setAgreeProtocolCallback(BoolCallback callback) = 0;
    virtual bool isShowing() = 0;
    virtual void stopCountdown() = 0;
    virtual void startCountdown() = 0;
};

// New-device verification.
class IOstrelSDKGrantBindPhoneBase : public IOstrelSDKUIBase {
public:
    virtual bool isShown() = 0;
    virtual void startCountdown() = 0;
    virtual void hide() = 0;
    virtual void show(const char* description, VoidCallback requestCode, Callback verify, VoidCallback back,
                      VoidCallback fourth) = 0;
    virtual void setMeetProblemCallback(VoidCallback callback) = 0;
};

class IOstrelSDKRealNameDialogBase : public IOstrelSDKUIBase {
public:
    virtual bool isShown() = 0;
    virtual void hide() = 0;
    virtual void close() = 0;
    virtual void show(TwoTextCallback finished, VoidCallback close) = 0;
    virtual void setQuestionCallback(VoidCallback callback) = 0;
};

class IOstrelSDKSRNDialogBase : public IOstrelSDKUIBase {
public:
    virtual void hide() = 0;
    virtual bool isShown() = 0;
    virtual void show(TwoTextCallback finished, VoidCallback close, VoidCallback question) = 0;
};

// The grant steps of the second real-name check, by phone or by mail.
class IOstrelSDKSRNGrantBase : public IOstrelSDKUIBase {
public:
    virtual void hide() = 0;
    virtual bool isShown() = 0;
    virtual void startCountdown() = 0;
    virtual void show(const char* first, const char* second, VoidCallback requestCode, Callback verify,
                      VoidCallback back) = 0;
    virtual void setSwitchVerificationCallback(VoidCallback callback) = 0;
    virtual void setOtherVerificationCallback(VoidCallback callback) = 0;
};

class IOstrelSDKVerifyMailDialogBase : public IOstrelSDKUIBase {
public:
    virtual void showVerifyMail(const char* mail, Callback verify, VoidCallback requestCode, VoidCallback fourth,
                                VoidCallback back) = 0;
    virtual void hide() = 0;
    virtual bool isVerifyMailShowing() = 0;
    virtual void startCountdown() = 0;
    virtual void stopCountdown() = 0;
};

class IOstrelSDKSafePhoneDialogBase : public IOstrelSDKUIBase {
public:
    virtual void startCountdown() = 0;
    virtual bool isShown() = 0;
    virtual void show(Callback requestCode, TwoTextCallback bind, VoidCallback third, VoidCallback back) = 0;
    virtual void hide() = 0;
};

class IOstrelSDKLogoutTipsDialogBase : public IOstrelSDKUIBase {
public:
    virtual void show(VoidCallback onConfirm, VoidCallback onCancel) = 0;
    virtual void hide() = 0;
    virtual bool isShowing() = 0;
};

class IOstrelSDKUIToolBase : public IOstrelSDKUIBase {
public:
    virtual void showLoading() = 0;
    virtual void hideLoading() = 0;
    virtual void showToast(const char* text) = 0;
    virtual void showLoadingText(const char* text) = 0;
    virtual void hideLoadingText() = 0;
    virtual void showLoginSuccessToast(const char* text, void* reserved, VoidCallback onToastEnd, bool showLogo,
                                       int reservedValue) = 0;
    virtual void showAlertDialog(const char* content, const char* buttonText, VoidCallback onAlertButton,
                                 VoidCallback onAlertClose, bool hideCloseButton, BoolCallback onAlertNotTips,
                                 const char* notTipsText) = 0;
    virtual void showConfirmDialog(const char* content, const char* confirmText, const char* cancelText,
                                   VoidCallback onConfirm, VoidCallback onCancel) = 0;
};

class IOstrelSDKCaptchaDialogBase : public IOstrelSDKUIBase {
public:
    virtual void show(const char* address, const char* startParameter, VoidCallback close) = 0;
    virtual void hide() = 0;
    virtual bool isShown() = 0;
    virtual void registerMessageHandler(const char* name, Callback handler) = 0;
};

class IOstrelSDKWebViewBridge : public IOstrelSDKUIBase {
public:
    // (handle, path, json); json is empty when the message has no pair.
    using MessageCallback = std::function<void(int, const char*, const char*)>;
    // (handle, url)
    using PageFinishedCallback = std::function<void(int, const char*)>;
    // (handle, url, code, message)
    using PageErrorCallback = std::function<void(int, const char*, int, const char*)>;
    using HandleCallback = std::function<void(int)>;
    using CloseQueryCallback = std::function<bool(int)>;

    virtual int createWebView() = 0;
    virtual void destroyWebView(int handle) = 0;
    virtual void noEffect6() {}
    virtual void noEffect7() {}
    virtual void loadUrl(int handle, const char* url) = 0;
    virtual void setMessageCallback(int handle, MessageCallback callback) = 0;
    virtual void setPageFinishedCallback(int handle, PageFinishedCallback callback) = 0;
    virtual void setPageErrorCallback(int handle, PageErrorCallback callback) = 0;
    virtual void setClosedCallback(int handle, HandleCallback callback) = 0;
    virtual void setCloseQueryCallback(int handle, CloseQueryCallback callback) = 0;
    virtual void showWebView(int handle) = 0;
    virtual void hideWebView(int handle) = 0;
    virtual void closeWebView(int handle) = 0;
    virtual void goBack(int handle) = 0;
    virtual void setShowBackground(int handle, bool show) = 0;
    virtual void noEffect19() {}
    virtual void noEffect20() {}
    virtual void setNavigationBarHidden(int handle, bool hide) = 0;
    virtual void setBackButtonEnabled(int handle, bool enabled) = 0;
    virtual void setFrame(int handle, int x, int y, int width, int height) = 0;
    virtual char* getUserAgent(int handle) = 0;
    virtual void setUserAgent(int handle, const char* userAgent) = 0;
    virtual char* getDefaultUserAgent() = 0;
    virtual void setDefaultUserAgent(const char* userAgent) = 0;
    virtual void freeString(const char* text) = 0;
    virtual void noEffect29() {}
    virtual void noEffect30() {}
    virtual void noEffect31() {}
    virtual void clearCookies(int handle) = 0;
    virtual void setCookie(const char* name, const char* value, const char* domain, const char* path,
                           const char* text5, const char* text6) = 0;
    virtual void callJavaScript(int handle, const char* function, const char* argument) = 0;
    virtual void noEffect35() {}
    virtual void evaluateJavaScript(int handle, const char* script) = 0;
};

class IOstrelSDKPayDialogBase : public IOstrelSDKUIBase {
public:
    virtual void show(int payType, const char* params, std::function<void(int, const char*)> onRequestQrCode,
                      VoidCallback onBack) = 0;
    virtual void hide() = 0;
    virtual bool isShowing() = 0;
};

class IOstrelSDKQRLoginDialogBase : public IOstrelSDKUIBase {
public:
    virtual void show(const char* text, VoidCallback refresh, VoidCallback switchLogin, VoidCallback close) = 0;
    virtual bool isShowing() = 0;
    virtual void hide() = 0;
};

class IOstrelSDK {
public:
    virtual void init(const char* appDir, const char* productName, const char* makerName,
                      const char* configDir, int clientKind) = 0;
    // The callback gets a message text once initialisation is done.
    virtual void initialize(Callback callback) = 0;
    // Synchronous command; the answer belongs to the SDK and goes back through freeResult.
    virtual const char* call(const char* name, const char* param) = 0;
    virtual void freeResult(const char* text) = 0;
    // Asynchronous command; its answer {"ret": int, "data": any} reaches the callback, which may be empty.
    virtual void invoke(const char* name, const char* param, Callback callback) = 0;
    // One UI interface per GUID text; false when the SDK refuses it.
    virtual bool registerInterface(const char* guid, IOstrelSDKUIBase* ui) = 0;
    // The SDK's notifications {"event": text, "param": text}, on the SDK's thread; replaces an earlier one.
    virtual void setNotificationCallback(Callback callback) = 0;
    // Not called by the client.
    virtual void reserved() = 0;
    // A web-view command; a non-null result goes back through freeWebViewResult.
    virtual void* invokeWebView(const char* name, const char* param, Callback callback) = 0;
    virtual void freeWebViewResult(void* result) = 0;
    // An empty function removes it.
    virtual void setWebViewCallback(TwoTextCallback callback) = 0;
    virtual void setGameWindowHandle(NativeWindowHandle handle) = 0;
    // Null for an unknown plugin GUID.
    virtual IOstrelSDKInternalPlugin* plugin(const char* guid) = 0;
    virtual ~IOstrelSDK() = default;
};

}  // namespace ostrel_sdk

// Writes the object of the class GUID to *out (null for any other GUID); 0 on success.
extern "C" __attribute__((visibility("default"))) int GetClassObject(const char* guid, void** out);
using GetClassObjectFunction = int (*)(const char* guid, void** out);
