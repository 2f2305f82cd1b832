#pragma once

#include <QString>

#include <cstdint>

enum class ServerEnvironment : int32_t {
    Dev = 0,
    Beta = 1,
    Pre = 2,
    Sandbox = 3,
    Prod = 4,
    Pts = 6,
    Exam = 7,
};

// The environment named by the debug tool's selector; production unless a build sets the selector.
ServerEnvironment currentServerEnvironment();
ServerEnvironment serverEnvironmentFromSelector(int32_t selector);

// The section name of an environment in the deployment settings ("Dev", "Prod", ...).
QString serverEnvironmentName(ServerEnvironment env);
