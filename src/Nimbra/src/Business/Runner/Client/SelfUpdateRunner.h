#pragma once

#include "Business/Runner/BusinessAbstractRunner.h"

// Whether a new client release must or may be installed at one moment of the client's life.
class SelfUpdateRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    // The moment of the check.
    enum class CheckOpportunity : int {
        Unknown = 0,
        StartAPP = 1,
        StartGame = 2,
        BackHomePage = 3,
        SettingCheck = 4,
    };
    Q_ENUM(CheckOpportunity)

    using BusinessAbstractRunner::BusinessAbstractRunner;
};
