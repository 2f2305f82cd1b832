/*
 * Answers some calls of the in-game SDK on the client side, through a chain of interceptors. Each
 * link compares the call's function name in handle(); a match sends a reply or notification
 * through GameDataHelper and ends the walk, while a miss hands the call to the next link. The
 * product list and payment links also need their function to be switched off before they take a
 * call. When invoke() on the head returns false, no link has answered and nothing has been sent.
 */
#include "Business/ViewDataController/InterceptInvoke.h"

#include "Business/ViewDataController/GameDataHelper.h"
#include "Config/FunctionSwitchCenter.h"
#include "Config/PackageInfoCenter.h"
#include "NimbraApp.h"
#include "NimbraWindow/GameWindowOverlayController.h"

namespace Business::Game {

namespace {

constexpr int kFunctionInGamePayment = 8;
constexpr int kFunctionInGameProductList = 9;

// Sent as they stand: they are not built from JSON objects.
const char kUserCenterClose[] = R"({"event": "webview", "param": "webview://close"})";
const char kAgreementAnswer[] = R"({"ret": 1, "msg": "agree user agreement | not updated"})";
const char kProductListAnswer[] = R"({"ret": -1, "msg": "product list not supported."})";
const char kPaymentAnswer[] =
    R"({"ret": -108, "msg": "Cancel, ingame payment is blocked by the cloud client."})";

// Without a feature-switch centre the function counts as switched off.
bool switchedOff(int function) {
    NimbraApp* app = NimbraApp::instance();
    FunctionSwitchCenter* switches = app != nullptr ? app->functionSwitchCenter() : nullptr;
    // Off means that the interceptor answers, so without an application or its switches a payment
    // is refused instead of being let through.
    return switches == nullptr || !switches->isFunctionEnabled(function);
}

void answer(const InvokeCall& call, const QString& text) {
    GameDataHelper::sendInvokeResponse(call.core, call.index, text);
}

}  // namespace

// The recursion ends at the last link, whose next is null and whose delete does nothing.
InterceptInvoke::~InterceptInvoke() {
    delete next;
}

// For example, login_pay with payment switched on is declined by InterceptPay, then by
// InterceptInfoGetCps, whose next is null, so the result is false.
bool InterceptInvoke::invoke(const InvokeCall& call) {
    if (handle(call)) {
        return true;
    }
    return next != nullptr && next->invoke(call);
}

// Recurses to the tail, so links are asked in the order they were appended. The interceptor must
// come from new, since the link before it deletes it.
void InterceptInvoke::append(IInterceptInvoke* interceptor) {
    if (next != nullptr) {
        next->append(interceptor);
    } else {
        next = interceptor;
    }
}

bool InterceptInit::handle(const InvokeCall& call) {
    if (call.function != QLatin1String("Init")) {
        return false;
    }
    GameDataHelper::sendBoxConfig(call.core);
    GameDataHelper::sendInitResponse(call.core);
    return true;
}

bool InterceptUserCenter::handle(const InvokeCall& call) {
    if (call.function != QLatin1String("login_open_user_center")) {
        return false;
    }
    // The game gets this notification with or without an overlay; only the player's message needs
    // one.
    GameDataHelper::sendNotification(call.core, QString::fromLatin1(kUserCenterClose));
    if (call.overlay != nullptr) {
        call.overlay->showAlertMessageBox(QStringLiteral("提示"),
                                          QStringLiteral("请在云·Veyra【设置-通行证账号与安全】中进行设置"),
                                          QStringLiteral("我知道了"), nullptr);
    }
    return true;
}

bool InterceptUserAgreement::handle(const InvokeCall& call) {
    if (call.function != QLatin1String("launch_show_user_agreement_with_parameters")) {
        return false;
    }
    answer(call, QString::fromLatin1(kAgreementAnswer));
    return true;
}

bool InterceptStore::handle(const InvokeCall& call) {
    // The switch is read on each matching call, so a change takes effect without rebuilding the
    // chain.
    if (call.function != QLatin1String("login_get_product_list") ||
        !switchedOff(kFunctionInGameProductList)) {
        return false;
    }
    answer(call, QString::fromLatin1(kProductListAnswer));
    return true;
}

bool InterceptPopImage::handle(const InvokeCall& call) {
    if (call.function != QLatin1String("notice_show_pop_image")) {
        return false;
    }
    answer(call, QStringLiteral("false"));
    return true;
}

bool InterceptPay::handle(const InvokeCall& call) {
    if (call.function != QLatin1String("login_pay") || !switchedOff(kFunctionInGamePayment)) {
        return false;
    }
    answer(call, QString::fromLatin1(kPaymentAnswer));
    return true;
}

bool InterceptInfoGetCps::handle(const InvokeCall& call) {
    if (call.function != QLatin1String("info_get_cps")) {
        return false;
    }
    answer(call, PackageInfoCenter::instance()->packageCps());
    return true;
}

// The shared pointer owns only the head, and the other links are freed through it. The links match
// different names, so their order does not decide which of them answers.
std::shared_ptr<IInterceptInvoke> createInterceptChain() {
    auto head = std::make_shared<InterceptInit>();
    head->append(new InterceptUserCenter);
    head->append(new InterceptUserAgreement);
    head->append(new InterceptStore);
    head->append(new InterceptPopImage);
    head->append(new InterceptPay);
    head->append(new InterceptInfoGetCps);
    return head;
}

}  // namespace Business::Game
