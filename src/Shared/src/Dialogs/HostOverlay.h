#pragma once

class QLabel;
class QString;
class QWidget;

namespace HostOverlay {

// A label over the whole host at (0, 0), not yet shown.
QLabel* createLabel(QWidget* host, const QString& objectName);

}  // namespace HostOverlay
