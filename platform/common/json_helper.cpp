/*
 * Parses JSON text and reads typed members, reporting failure through the return value and leaving
 * the caller's output as it was.
 */
#include "common/json_helper.h"

#include <memory>

#include <json/reader.h>

namespace common {

bool JsonHelper::jsonValueFromString(const char* text, size_t length, Json::Value& value) {
    if (!text || length == 0) {
        return false;
    }
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["failIfExtra"] = true;
    // A repeated key is accepted, and the later value wins: {"a":1,"a":2} gives 2.
    builder["rejectDupKeys"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string errors;
    if (!reader->parse(text, text + length, &parsed, &errors)) {
        return false;
    }
    // The parser fills a local value, swapped in only on success, so a broken text cannot leave
    // the caller with a half-filled result.
    value.swap(parsed);
    return true;
}

bool JsonHelper::jsonValueFromString(const std::string& text, Json::Value& value) {
    return jsonValueFromString(text.data(), text.size(), value);
}

bool JsonHelper::getStringFromJsonObject(const Json::Value& object, const std::string& key,
                                         std::string& out) {
    // Checked first because find() throws on values such as arrays or numbers.
    if (!object.isObject()) {
        return false;
    }
    // find() does not add a missing key, and passing both ends of the key keeps embedded zero
    // bytes.
    const Json::Value* member = object.find(key.data(), key.data() + key.size());
    if (!member || !member->isString()) {
        return false;
    }
    out = member->asString();
    return true;
}

bool JsonHelper::getUIntFromJsonObject(const Json::Value& object, const std::string& key, uint32_t& out) {
    if (!object.isObject()) {
        return false;
    }
    const Json::Value* member = object.find(key.data(), key.data() + key.size());
    // Refuses -1, 4294967296 and 1.5, so the conversion below cannot go out of range.
    if (!member || !member->isUInt()) {
        return false;
    }
    out = member->asUInt();
    return true;
}

}  // namespace common
