// A request's query taken apart and a value put in one: percent escapes, '+', empty and odd pairs.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "server/web/webquery.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Parses a query that must be accepted; a refusal fails the test with the query and the parser's
// error, and the pairs are returned either way.
Pairs Parsed(const std::string& query) {
    Pairs pairs;
    std::string error;
    EXPECT_TRUE(ParseWebQuery(query, pairs, error)) << query << ": " << error;
    return pairs;
}

TEST(WebQuery, PairsInTheirOrderDecoded) {
    EXPECT_EQ(Parsed("before=20&limit=7&station=sim%201"), (Pairs{{"before", "20"}, {"limit", "7"}, {"station", "sim 1"}}));
    // '+' decodes to a space, while %2B, %26 and %3D give a literal '+', '&' and '=' inside the
    // value without splitting the pair.
    EXPECT_EQ(Parsed("station=a+b%2Bc%26d%3D"), (Pairs{{"station", "a b+c&d="}}));
    EXPECT_EQ(Parsed("s=%3cimg%3E"), (Pairs{{"s", "<img>"}}));
    // The expected value is built with length 2 so the decoded NUL byte stays inside it.
    EXPECT_EQ(Parsed("x=%00y"), (Pairs{{"x", std::string("\0y", 2)}}));
}

TEST(WebQuery, EmptyAndBarePairs) {
    EXPECT_EQ(Parsed(""), Pairs{});
    // Empty pieces between '&' are skipped; a bare name gives an empty value, and an empty name is
    // kept.
    EXPECT_EQ(Parsed("&&a&b=&=c&"), (Pairs{{"a", ""}, {"b", ""}, {"", "c"}}));
    EXPECT_EQ(Parsed("a=1=2"), (Pairs{{"a", "1=2"}}));
}

TEST(WebQuery, BadEscapesAreRefused) {
    // In "%%41" the first '%' is followed by '%' and '4', not two hexadecimal digits.
    for (const std::string query : {"a=%", "a=%4", "a=%zz", "a=%4g", "%=1", "a=1&b=%%41"}) {
        Pairs pairs;
        std::string error;
        EXPECT_FALSE(ParseWebQuery(query, pairs, error)) << query;
        EXPECT_NE(error.find("hexadecimal"), std::string::npos) << error;
    }
}

TEST(WebQuery, EveryByteGoesThereAndBack) {
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    const std::string text = WebQueryText(all);
    // Every byte comes out as an unreserved character or a '%' escape.
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
              std::string::npos);
    EXPECT_EQ(WebQueryText("sim 1/<b>"), "sim%201%2F%3Cb%3E");
    EXPECT_EQ(Parsed("station=" + text), (Pairs{{"station", all}}));
}

}  // namespace
