#pragma once

#include <QString>

#include <functional>
#include <string>

#include "PageServer.h"

namespace WebTest {

// Processes Qt events until pred holds; false when it did not within the deadline.
bool waitFor(const std::function<bool()>& pred, int deadlineMs = 20000);
QString q(const std::string& text);
// A page whose body is the given HTML and whose script runs on load.
std::string page(const std::string& body, const std::string& script = std::string());

}  // namespace WebTest
