#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <json/value.h>

#include "common/common_export.h"

namespace common {

class COMMON_API JsonHelper {
public:
    // Parses exactly `length` bytes as one JSON value (nothing but white space may follow it).
    static bool jsonValueFromString(const char* text, size_t length, Json::Value& value);
    static bool jsonValueFromString(const std::string& text, Json::Value& value);
    // True when `object` is an object whose `key` holds a text; `out` is set only then.
    static bool getStringFromJsonObject(const Json::Value& object, const std::string& key, std::string& out);
    // True when `key` holds a whole number from 0 to 2^32-1; `out` is set only then.
    static bool getUIntFromJsonObject(const Json::Value& object, const std::string& key, uint32_t& out);
};

}  // namespace common
