/*
 * Registers the payload types of queued signals with Qt's meta-type system, and holds a helper for
 * the delete-on-close flag that ignores a null widget.
 */
#include "Business/ViewDataController/ViewDataTypes.h"

#include <QWidget>

#include "Dialogs/BaseRoundedDialog.h"

namespace ViewDataTypes {

void registerMetaTypes() {
    // The static's initialiser runs on the first call only, and C++ makes concurrent first callers
    // wait for it.
    static const bool registered = [] {
        qRegisterMetaType<dispatcher::NodeInfo>("dispatcher::NodeInfo");
        qRegisterMetaType<dispatcher::DispatchQueueInfo>("dispatcher::DispatchQueueInfo");
        qRegisterMetaType<dispatcher::QueueState>("dispatcher::QueueState");
        qRegisterMetaType<dispatcher::GetDispatchTicketInfoResp>("dispatcher::GetDispatchTicketInfoResp");
        qRegisterMetaType<gamer::Notification>("gamer::Notification");
        // Written without a space after the comma, the normalised form in which Qt looks up signal
        // argument types.
        qRegisterMetaType<QPair<QString, QString>>("QPair<QString,QString>");
        qRegisterMetaType<GoodsPurchaseType>("GoodsPurchaseType");
        qRegisterMetaType<BaseRoundedDialog*>("BaseRoundedDialog*");
        return true;
    }();
    Q_UNUSED(registered);
}

}  // namespace ViewDataTypes

void setWidgetDeleteOnClose(QWidget* widget, bool on) {
    if (widget != nullptr) {
        widget->setAttribute(Qt::WA_DeleteOnClose, on);
    }
}
