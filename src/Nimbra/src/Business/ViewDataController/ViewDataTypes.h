#pragma once

#include <QMetaType>
#include <QPair>
#include <QString>

#include "dispatcher/dispatcher.pb.h"
#include "gamer/gamer.pb.h"

// The kind of goods the purchase view shows; 0 while there is no purchase view.
enum GoodsPurchaseType : int {
    GoodsPurchaseNone = 0,
    GoodsPurchasePlayCard = 1,
    GoodsPurchaseCoin = 2,
};

Q_DECLARE_METATYPE(dispatcher::NodeInfo)
Q_DECLARE_METATYPE(dispatcher::DispatchQueueInfo)
Q_DECLARE_METATYPE(dispatcher::QueueState)
Q_DECLARE_METATYPE(dispatcher::GetDispatchTicketInfoResp)
Q_DECLARE_METATYPE(gamer::Notification)
Q_DECLARE_METATYPE(GoodsPurchaseType)

namespace ViewDataTypes {

// Registers the value types that travel in the controllers' signals, so that they also cross
// queued connections. Called by every controller's constructor; once is enough.
void registerMetaTypes();

}  // namespace ViewDataTypes

class QWidget;

// Whether the widget deletes itself when it is closed (Qt::WA_DeleteOnClose).
void setWidgetDeleteOnClose(QWidget* widget, bool on);

// The least form of an operation whose subsystem fills it later: it logs the call.
#define LOG_VIEW_CALL() LOG_INFO("View call {}.", Q_FUNC_INFO)
