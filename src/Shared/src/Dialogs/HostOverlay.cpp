#include "Dialogs/HostOverlay.h"

#include <QLabel>

namespace HostOverlay {

QLabel* createLabel(QWidget* host, QObject* owner, QLabel** slot, const QString& objectName) {
    auto* label = new QLabel(host);
    *slot = label;
    QObject::connect(label, &QObject::destroyed, owner, [slot, label] {
        if (*slot == label) {
            *slot = nullptr;
        }
    });
    label->setObjectName(objectName);
    label->setFixedSize(host->size());
    label->move(0, 0);
    return label;
}

}  // namespace HostOverlay
