// Percent-decoding and encoding of a query's names and values.
#include "server/web/webquery.h"

#include <algorithm>

#include "base/textconversions.h"

// Splits query at each '&' and drops empty parts, so "a=1&&b" gives ("a","1") then ("b",""); on a
// bad '%' it stops and returns false, with the pairs decoded so far left in pairs.
bool ParseWebQuery(const std::string& query, std::vector<std::pair<std::string, std::string>>& pairs,
                   std::string& error) {
    pairs.clear();
    std::size_t at = 0;
    // The "<=" lets the text after the last '&' be read as a part; at then reaches size + 1 and
    // the loop ends, so an empty query yields no pairs.
    while (at <= query.size()) {
        const std::size_t end = std::min(query.find('&', at), query.size());
        const std::string part = query.substr(at, end - at);
        at = end + 1;
        if (part.empty()) continue;
        const std::size_t equals = part.find('=');
        std::string name, value;
        if (!PercentDecoded(part.substr(0, equals), true, name) ||
            !PercentDecoded(equals == std::string::npos ? std::string() : part.substr(equals + 1), true, value)) {
            error = "the query has a '%' not followed by two hexadecimal digits";
            return false;
        }
        pairs.emplace_back(std::move(name), std::move(value));
    }
    return true;
}

std::string WebQueryText(const std::string& text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out += c;
        } else {
            // The cast keeps bytes above 127 in range for kHex, so a space gives "%20" and byte
            // 0xC3 gives "%C3".
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}
