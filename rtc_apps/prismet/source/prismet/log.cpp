/*
 * Cuts the qualified function name out of a full signature, for use in log records.
 */
#include "prismet/log.h"

namespace diagnose::detail {

std::string qualifiedName(const char* prettyFunction) {
    const std::string text(prettyFunction ? prettyFunction : "");
    const size_t open = text.find('(');
    if (open == std::string::npos) {
        return text;
    }
    size_t start = text.rfind(' ', open);
    start = start == std::string::npos ? 0 : start + 1;
    // In "char *ns::f()" the star sticks to the name after the last space.
    while (start < open && (text[start] == '*' || text[start] == '&')) {
        ++start;
    }
    return text.substr(start, open - start);
}

}  // namespace diagnose::detail
