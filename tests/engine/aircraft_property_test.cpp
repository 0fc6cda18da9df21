// An aircraft's name against a plain statement of what its canonical form is, over random names: what a
// simulator may send (any bytes) and what a peer may pass on (escapes already made, or half made).
#include <gtest/gtest.h>

#if KOVEX_HAVE_RAPIDCHECK

#include <rapidcheck/gtest.h>

#include <string>
#include <vector>

#include "engine/aircraft.h"

namespace {

bool UpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

int HexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// The length of the well-formed UTF-8 character at s[i] (shortest form, no surrogate, at most U+10FFFF),
// or 0.
std::size_t Utf8At(const std::string& s, std::size_t i) {
    const auto b = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(i + 1) >= 0xA0) return 0;  // a surrogate
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(i + 1) >= 0x90) return 0;  // beyond U+10FFFF
    return n;
}

// What a canonical name is, in its own words: at most 64 bytes of well-formed UTF-8; no control character
// (C0, DEL, C1); every backslash the start of an escape, "\\" or "\x" and two capital hex digits, so that no
// escape is split; no space at its end. Empty when it is one, else what is wrong.
std::string NotCanonical(const std::string& name) {
    if (name.size() > 64) return "longer than 64 bytes";
    if (!name.empty() && name.back() == ' ') return "ends in a space";
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const std::size_t n = Utf8At(name, i);
        if (n == 0) return "no UTF-8 at byte " + std::to_string(i);
        if (c < 0x20 || c == 0x7F || (c == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0))
            return "a control character at byte " + std::to_string(i);
        if (c == '\\') {
            if (i + 1 < name.size() && name[i + 1] == '\\') {
                i += 2;
                continue;
            }
            if (i + 3 < name.size() && name[i + 1] == 'x' && UpperHex(name[i + 2]) && UpperHex(name[i + 3])) {
                i += 4;
                continue;
            }
            return "a backslash starting no whole escape at byte " + std::to_string(i);
        }
        i += n;
    }
    return "";
}

// The bytes a canonical name stands for: each escape its byte.
std::string Meant(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && name[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (name[i] == '\\') {
            out += static_cast<char>(HexValue(name[i + 2]) * 16 + HexValue(name[i + 3]));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

// The same for text a peer sends, which may hold anything: escapes of either case, and backslashes that
// start none.
std::string MeantByPeer(const std::string& text) {
    const auto hex = [](char c) { return UpperHex(c) || (c >= 'a' && c <= 'f'); };
    const auto value = [](char c) { return c >= 'a' ? c - 'a' + 10 : HexValue(c); };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) && hex(text[i + 3])) {
            out += static_cast<char>(value(text[i + 2]) * 16 + value(text[i + 3]));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A name keeps what was given, from its start: the bytes it stands for begin the given bytes (up to the
// first NUL).
bool Begins(const std::string& given, const std::string& meant) {
    const std::string upToNul = given.substr(0, given.find('\0'));
    return upToNul.compare(0, meant.size(), meant) == 0;
}

// Names made of the pieces that trouble a cut and an escape: wide characters, bytes that are no UTF-8,
// controls, backslashes and escapes written already, spaces, plain letters.
rc::Gen<std::string> Names() {
    static const std::vector<std::string> kPieces = {
        "a", "Z", "7", " ", "  ", "\\", "x", "B", "b", "\\x", "\\xBB", "\\xbb", "\\x4", "\\\\", "\\\\x1B", "\xBB",
        "\xC3\xB6", "\xE2\x9C\x88", "\xF0\x9F\x9B\xA9", "\xC3", "\xF0\x9F", "\x01", "\x7F", "\xC2\x9B",
        std::string(1, '\0'), "Baron 58 ", "livery"};
    return rc::gen::map(rc::gen::container<std::vector<std::string>>(
                            rc::gen::oneOf(rc::gen::elementOf(kPieces),
                                           rc::gen::map(rc::gen::arbitrary<char>(), [](char c) { return std::string(1, c); }))),
                        [](const std::vector<std::string>& pieces) {
                            std::string out;
                            for (const std::string& p : pieces) out += p;
                            return out;
                        });
}

RC_GTEST_PROP(AircraftCanonical, ASimulatorsNameComesOutCanonicalAndStaysSo, ()) {
    const std::string given = *Names();
    const std::string name = AircraftText(given);
    RC_CLASSIFY(given.size() > 64, "longer than a name is kept");
    RC_ASSERT(NotCanonical(name) == std::string());
    RC_ASSERT(Begins(given, Meant(name)));
    RC_ASSERT(AircraftTextOnce(name) == name);
    // A short plain name is kept whole.
    const std::string plain = given.substr(0, given.find('\0'));
    bool printable = plain.size() <= 64 && (plain.empty() || plain.back() != ' ');
    for (const char c : plain) printable = printable && c >= 0x20 && c < 0x7F && c != '\\';
    if (printable) RC_ASSERT(name == plain);
}

RC_GTEST_PROP(AircraftCanonical, WhatAPeerPassesOnComesOutCanonicalAndStaysSo, ()) {
    const std::string sent = *Names();
    const std::string name = AircraftTextOnce(sent);
    RC_CLASSIFY(sent.size() > 64, "longer than a name is kept");
    RC_ASSERT(NotCanonical(name) == std::string());
    RC_ASSERT(Begins(MeantByPeer(sent), Meant(name)));
    RC_ASSERT(AircraftTextOnce(name) == name);
}

}  // namespace

#else

TEST(AircraftCanonical, ASimulatorsNameComesOutCanonicalAndStaysSo) {
    GTEST_SKIP() << "built without rapidcheck (Debian's librapidcheck-dev; scripts/install-deps.sh installs it)";
}

#endif
