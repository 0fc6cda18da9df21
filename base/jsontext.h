// JSON as the companion programs write it: compact, and never an invalid document. Names and texts
// come from command lines, host names and brokers, so bytes that are not UTF-8 become U+FFFD instead
// of an exception.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

template <typename Json>
std::string JsonText(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}
