// A request's query: NAME=VALUE pairs joined by '&', percent-encoded as browsers' forms and
// URLSearchParams write them.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The pairs of query in their order, names and values decoded ('+' a space); a pair without '=' has
// the value "". False with the reason in error where a '%' is not followed by two hexadecimal digits.
bool ParseWebQuery(const std::string& query, std::vector<std::pair<std::string, std::string>>& pairs,
                   std::string& error);
// text for a query's value: every byte but letters, digits and -._~ percent-encoded.
std::string WebQueryText(const std::string& text);
