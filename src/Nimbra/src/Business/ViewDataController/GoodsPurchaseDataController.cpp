/*
 * Requests the goods list from the model, shows it in the purchase view and keeps it so that a
 * payment can look up a price. openPurchaseView records the wanted type and sends the request; the
 * answer comes back through the succeed or the failed slot. On success the view is created, or
 * refilled if it is still open, and handed out by signal. view, goodsList and currentType change
 * together: the destroyed signal of the view resets all three, and a list that arrives with no
 * view and no type is dropped.
 */
#include "Business/ViewDataController/GoodsPurchaseDataController.h"

#include <limits>

#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/ReportWorker/LauncherReportWorker.h"
#include "Config/BoxCenter.h"
#include "Config/FunctionSwitchCenter.h"
#include "Config/TextCenter.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "Model/GoodsPurchaseModel.h"
#include "NimbraApp.h"
#include "View/GoodsPurchaseView.h"

namespace {

// Ids asked of the FunctionSwitchCenter. Play cards go on sale only when both are on; coins depend
// on neither.
constexpr int kCharge = 1;
constexpr int kGoodsPlayCard = 7;
constexpr int kLoginExpired = 100;
constexpr int kTabSwitchSource = 13;
const QString kListFailed = QStringLiteral("拉取商品失败");

// A missing flag counts as on.
bool boxFlag(const char* key) {
    // Only a value that is present and converts to false, such as 0, turns the flag off.
    const QVariant value = BoxCenter::currentValue(QLatin1String(key));
    return value.isNull() || !value.isValid() || value.toBool();
}

}  // namespace

GoodsPurchaseDataController::GoodsPurchaseDataController(QObject* parent) : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
    // Created without a parent, so the destructor has to delete it.
    model = new GoodsPurchaseModel();
    connect(model, &GoodsPurchaseModel::triggerRequestAvailableGoodsListSucceed, this,
            &GoodsPurchaseDataController::triggerRequestAvailableGoodsListSucceed_slot);
    connect(model, &GoodsPurchaseModel::triggerRequestAvailableGoodsListFailed, this,
            &GoodsPurchaseDataController::triggerRequestAvailableGoodsListFailed_slot);
}

GoodsPurchaseDataController::~GoodsPurchaseDataController() {
    // Clearing the pointer and cutting the connections before the delete keeps the view's
    // destroyed signal from running the reset handler while this controller is itself being torn
    // down.
    if (view != nullptr) {
        GoodsPurchaseView* open = view;
        view = nullptr;
        disconnect(open, nullptr, this, nullptr);
        delete open;
    }
    delete model;
}

// The old list goes before the request is sent, so findPriceTier returns false until the new one
// arrives. A view that is already open is kept and refilled.
void GoodsPurchaseDataController::openPurchaseView(int type) {
    currentType = type;
    goodsList.reset();
    model->requestAvailableGoodsList();
}

void GoodsPurchaseDataController::closePurchaseView() {
    // Nothing is reset here while a view exists; its destroyed handler does that once the view is
    // really gone.
    if (view != nullptr) {
        view->closeDialog();
        return;
    }
    // Closed before its list came (a logout while it was on its way): the list is not wanted.
    goodsList.reset();
    // Together with the null view, this value makes the succeed slot drop a list that arrives
    // later.
    currentType = GoodsPurchaseNone;
}

// Leaves currentType alone: an open view is refilled in place, while after a close the type is
// GoodsPurchaseNone and the answer is dropped.
void GoodsPurchaseDataController::refreshGoodsList() {
    goodsList.reset();
    model->requestAvailableGoodsList();
}

bool GoodsPurchaseDataController::findPriceTier(const QString& goodsId, int& amount, QString& name,
                                                QString& productId, QString& description, QString& currency,
                                                QString& priceTier) {
    // Null from the moment a request is sent until its list arrives, and again after the view is
    // destroyed.
    if (goodsList.isNull()) {
        return false;
    }
    const std::string id = goodsId.toStdString();
    for (const AvailableGoods& goods : qAsConst(*goodsList)) {
        if (goods.item.item_id() != id) {
            continue;
        }
        // The list holds 64-bit prices, the pay command takes an int: 2147483647 passes,
        // 2147483648 is refused. The output arguments are untouched whenever false is returned.
        const qint64 price = goods.price.price();
        // A cut amount would charge the player something else than the view showed.
        if (price < 0 || price > std::numeric_limits<int>::max()) {
            LOG_ERROR("Price {} of goods {} does not fit the pay command.", price, id);
            return false;
        }
        amount = static_cast<int>(price);
        name = QString::fromStdString(goods.item.name());
        productId = QString::fromStdString(goods.item.item_id());
        // The name doubles as the description.
        description = name;
        currency = QString::fromStdString(goods.price.currency());
        priceTier = QString::fromStdString(goods.item.tier());
        return true;
    }
    return false;
}

void GoodsPurchaseDataController::triggerLogoutIsKicked_slot() {
    closePurchaseView();
}

void GoodsPurchaseDataController::triggerRequestAvailableGoodsListFailed_slot(int errorCode,
                                                                              QString errorMsg) {
    LOG_ERROR("Goods list failed: {}.", errorCode);
    closePurchaseView();
    emit triggerShowGoodsPurchaseErrorToast(kListFailed);
    // Code 0 ends with the toast alone. Any other code also raises the pay alert, and 100
    // additionally asks for a login with the server message.
    if (errorCode != 0) {
        KibanaWorker::OnPayFailedAlert(1);
        if (errorCode == kLoginExpired) {
            emit triggerLoginRequired(errorMsg);
        }
    }
}

void GoodsPurchaseDataController::triggerRequestAvailableGoodsListSucceed_slot(
    QSharedPointer<AvailableGoodsList> list) {
    // A list for a view that was closed while it was on its way (the refresh after a cancelled
    // payment, a logout) opens nothing.
    if (view == nullptr && currentType == GoodsPurchaseNone) {
        LOG_INFO("Goods list dropped: the purchase view was closed.");
        return;
    }
    // Without a switch center play cards count as off sale, while coins can still be sold.
    FunctionSwitchCenter* switches = NimbraApp::instance()->functionSwitchCenter();
    const bool playCardsOnSale = switches != nullptr && switches->isFunctionEnabled(kCharge) &&
                                 switches->isFunctionEnabled(kGoodsPlayCard);
    goodsList = list;

    // Looks for one sellable entry before any view is created. An empty list, or one with only
    // play cards while they are switched off, ends in the error toast instead of an empty view.
    bool usable = false;
    for (const AvailableGoods& goods : qAsConst(*list)) {
        const int type = goods.item.type();
        if (type == cloud_item::ITEM_TYPE_COIN ||
            (type == cloud_item::ITEM_TYPE_PLAY_CARD && playCardsOnSale)) {
            usable = true;
            break;
        }
    }
    if (!usable) {
        closePurchaseView();
        emit triggerShowGoodsPurchaseErrorToast(kListFailed);
        return;
    }

    // The fill below only adds entries, so a reused view must be emptied first or a refresh would
    // append to the old goods and privileges.
    if (view != nullptr) {
        view->clearGoods();
        view->clearPrivileges();
        view->clearPrivilegeTooltips();
    } else {
        view = createView();
        // Types count from 1 and tabs from 0: play cards (1) open tab 0, coins (2) open tab 1. A
        // refresh skips this and does not force the tab back.
        view->setCurrentTab(currentType - 1);
    }
    BusinessDataSource* session = BusinessDataSource::instance();
    view->setPlayCardState(session->playCardMsg());
    fillPrivileges();
    view->setGlintCoinTitle(QStringLiteral("晶云币："));
    view->setGlintCoinCount(QString::number(session->coinNum(), 10));

    bool playCardAdded = false;
    bool coinAdded = false;
    for (const AvailableGoods& goods : qAsConst(*list)) {
        const cloud_item::ItemBasic& item = goods.item;
        const bool regular = !item.original_tier().empty();
        // -1 tells the view that there is no regular price; the symbol then falls back to that of
        // the current price.
        const qint64 regularPrice = regular ? goods.regularPrice.price() : -1;
        const QString symbol = QString::fromStdString(goods.price.symbol());
        const QString regularSymbol = regular ? QString::fromStdString(goods.regularPrice.symbol()) : symbol;
        const QString id = QString::fromStdString(item.item_id());
        // Entries of other types, and play cards that are off sale, are skipped but stay in
        // goodsList.
        if (item.type() == cloud_item::ITEM_TYPE_PLAY_CARD && playCardsOnSale) {
            view->addPlayCardGoods(id, item.purchase_limit_num(), goods.price.price(), item.amount(),
                                   regularPrice, symbol, regularSymbol);
            playCardAdded = true;
        } else if (item.type() == cloud_item::ITEM_TYPE_COIN) {
            view->addGlintCoinGoods(id, item.purchase_limit_num(), goods.price.price(), item.amount(),
                                    regularPrice, symbol, regularSymbol);
            coinAdded = true;
        }
    }
    view->restorePlayCardSelection();
    view->restoreGlintCoinSelection();

    // The first pass used the same conditions, so at least one of the two flags is true here and
    // the two tab fallbacks below never both run.
    view->setPlayCardTabVisible(playCardAdded);
    if (!playCardAdded) {
        // The toast is only for a player who asked for play cards; one who came for coins just
        // gets the coin tab.
        if (currentType == GoodsPurchasePlayCard) {
            postErrorToast(uiText(QStringLiteral("key_tip_play_card_off_shelf")));
        }
        view->setCurrentTab(1);
    }
    view->setGlintCoinTabVisible(coinAdded);
    if (!coinAdded) {
        view->setCurrentTab(0);
        if (currentType == GoodsPurchaseCoin) {
            postErrorToast(QStringLiteral("晶云币功能当前维护中，敬请期待"));
        }
    }
    // A refresh of a view already on screen must not announce it again.
    if (view->isHidden()) {
        emit triggerShowGoodsPurchaseView(view, static_cast<GoodsPurchaseType>(currentType));
    }
}

void GoodsPurchaseDataController::triggerTabPageChanged_slot(GoodsPurchaseType type) {
    // Tab changes on a view that is not visible, such as while it is being filled before its first
    // show, are not reported.
    if (view == nullptr || !view->isVisible()) {
        return;
    }
    OpenRechargeReportWorker recharge;
    recharge.setSource(kTabSwitchSource);
    recharge.setType(static_cast<int>(type));
    recharge.triggerReport();
}

GoodsPurchaseView* GoodsPurchaseDataController::createView() {
    auto* created = new GoodsPurchaseView();
    connect(created, &QObject::destroyed, this, [this, created] {
        // Compares the address only, as the object is already being destroyed. The check keeps the
        // end of an older view from wiping the state of a newer one.
        if (view != created) {
            return;
        }
        view = nullptr;
        goodsList.reset();
        currentType = GoodsPurchaseNone;
    });
    // The view's pay and help signals are passed straight on as signals of this controller; a pay
    // signal carries only the goods id, whose price findPriceTier supplies.
    connect(created, &GoodsPurchaseView::triggerPlayCardPay, this,
            &GoodsPurchaseDataController::triggerPlayCardPay);
    connect(created, &GoodsPurchaseView::triggerPlayCardHelp, this,
            &GoodsPurchaseDataController::triggerPlayCardHelp);
    connect(created, &GoodsPurchaseView::triggerGlintCoinPay, this,
            &GoodsPurchaseDataController::triggerGlintCoinPay);
    connect(created, &GoodsPurchaseView::triggerGlintCoinHelp, this,
            &GoodsPurchaseDataController::triggerGlintCoinHelp);
    connect(created, &GoodsPurchaseView::triggerOpenPayLicense, this,
            &GoodsPurchaseDataController::triggerOpenPayLicense);
    connect(created, &GoodsPurchaseView::triggerTabPageChanged, this,
            &GoodsPurchaseDataController::triggerTabPageChanged_slot);
    return created;
}

// Needs a view whose privileges were cleared, since it only adds. Two flags feed the play card tab
// and one the coin tab.
void GoodsPurchaseDataController::fillPrivileges() {
    const QString game = QStringLiteral(":/images/goods_purchase_icon_game.png");
    const QString quick = QStringLiteral(":/images/goods_purchase_icon_quick.png");
    if (boxFlag("enable_unlimited_play_time_icon")) {
        view->addPlayCardPrivilege(
            uiText(QStringLiteral("unlimited_play_time_title")), game,
            uiText(QStringLiteral("goods_page_playcard_unlimited_play_time_privilege_tooltip")));
    }
    if (boxFlag("enable_fast_channel_icon")) {
        view->addPlayCardPrivilege(
            uiText(QStringLiteral("fast_channel_title")), quick,
            uiText(QStringLiteral("goods_page_playcard_fast_channel_privilege_tooltip")));
    }
    if (boxFlag("enable_glint_coin_speed_up_privilege")) {
        view->addGlintCoinPrivilege(
            uiText(QStringLiteral("goods_page_glint_coin_speed_up_privilege_text")), quick,
            uiText(QStringLiteral("goods_page_glint_coin_speed_up_privilege_tooltip")));
    }
}

void GoodsPurchaseDataController::postErrorToast(const QString& text) {
    // Queued, so the toast is emitted after the succeed slot has gone on to announce the view, not
    // before it. With this as the context, a pending toast is discarded if the controller is
    // destroyed first.
    QMetaObject::invokeMethod(
        this, [this, text] { emit triggerShowGoodsPurchaseErrorToast(text); }, Qt::QueuedConnection);
}
