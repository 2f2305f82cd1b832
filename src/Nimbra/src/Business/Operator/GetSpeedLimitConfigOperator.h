#pragma once

#include <memory>

#include "Business/Operator/BusinessAbstractOperator.h"

namespace gamer {
class GetSpeedLimitConfigResp;
}

// Fetches the speed-limit gears of the PC client from the player service; keeps the reply of a
// success.
class GetSpeedLimitConfigOperator : public BusinessAbstractOperator {
    Q_OBJECT
public:
    explicit GetSpeedLimitConfigOperator(QObject* parent);
    ~GetSpeedLimitConfigOperator() override;

    void start() override;
    bool handleRetcode(int retcode, QString msg) override;
    // A copy of the stored reply; false before a success.
    bool readReply(gamer::GetSpeedLimitConfigResp& out) const;

private:
    std::unique_ptr<gamer::GetSpeedLimitConfigResp> reply;
};
