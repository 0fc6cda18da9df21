// A recorded flight's CSV cells as spreadsheets read them.
#include "engine/flightcsv.h"

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number as a spreadsheet reads one: a sign, digits with a full stop, an exponent.
bool Number(const std::string& text) {
    std::size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    std::size_t digits = 0;
    for (; i < text.size() && Digit(text[i]); ++i) ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && Digit(text[i]); ++i) ++digits;
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t from = i;
        while (i < text.size() && Digit(text[i])) ++i;
        if (i == from) return false;
    }
    return i == text.size();
}

}  // namespace

std::string SpreadsheetCell(const std::string& text) {
    if (text.empty()) return text;
    const char c = text[0];
    const bool formula = c == '=' || c == '@' || c == '\t' || c == '\r' || c == '\'' ||
                         ((c == '+' || c == '-') && !Number(text));
    return formula ? "'" + text : text;
}
