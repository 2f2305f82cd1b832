#pragma once

#include <QString>

namespace Shared::Updater::Interface {

// The dialog that offers an update; the user's choice comes back through the implementation's own
// signals.
class IUpdateInfoDialog {
public:
    virtual ~IUpdateInfoDialog() = default;

    virtual void setTitle(const QString& title) = 0;
    // The size is shown as "本次更新大小：%1".
    virtual void setContent(const QString& size, const QString& content) = 0;
    // A forced update hides the next-time button.
    virtual void setForceUpdate(bool force) = 0;
    virtual void showDialog() = 0;
};

}  // namespace Shared::Updater::Interface
