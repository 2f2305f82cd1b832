#pragma once

class QLabel;
class QObject;
class QString;
class QWidget;

namespace HostOverlay {

// A label over the whole host at (0, 0), not yet shown. slot names it until it is destroyed;
// owner bounds that bookkeeping.
QLabel* createLabel(QWidget* host, QObject* owner, QLabel** slot, const QString& objectName);

}  // namespace HostOverlay
