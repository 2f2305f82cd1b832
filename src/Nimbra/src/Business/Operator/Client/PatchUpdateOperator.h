#pragma once

#include "Business/Operator/BusinessAbstractOperator.h"

// The core patch has no conversation of its own (its controller holds it): this operator starts
// nothing and never reports.
class PatchUpdateOperator : public BusinessAbstractOperator {
    Q_OBJECT
public:
    using BusinessAbstractOperator::BusinessAbstractOperator;

    void start() override {}
    bool handleRetcode(int, QString) override { return false; }
};
