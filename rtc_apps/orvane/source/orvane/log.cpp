#include "log.h"

#include <cstring>

namespace orvane::detail {

std::string qualifiedName(const char* prettyFunction) {
    std::string text(prettyFunction ? prettyFunction : "");
    size_t open = text.find('(');
    if (open == std::string::npos) {
        return text;
    }
    size_t start = text.rfind(' ', open);
    start = start == std::string::npos ? 0 : start + 1;
    // A pointer or reference return type ends with '*' or '&' right before the name.
    while (start < open && (text[start] == '*' || text[start] == '&')) {
        ++start;
    }
    return text.substr(start, open - start);
}

}  // namespace orvane::detail
