/*
 * Creates a label owned by the host and sized once; it does not follow later resizes.
 */
#include "Dialogs/HostOverlay.h"

#include <QLabel>

namespace HostOverlay {

QLabel* createLabel(QWidget* host, const QString& objectName) {
    auto* label = new QLabel(host);
    label->setObjectName(objectName);
    label->setFixedSize(host->size());
    label->move(0, 0);
    return label;
}

}  // namespace HostOverlay
