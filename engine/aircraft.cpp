// UTF-8 checked by hand: a name is a few dozen bytes, and the rules are short.
#include "engine/aircraft.h"

namespace {

// The length of the valid UTF-8 sequence at text[i] (a printable one), or 0.
std::size_t SequenceAt(const unsigned char* text, std::size_t size, std::size_t i) {
    const unsigned char c = text[i];
    if (c >= 0x20 && c < 0x7F) return c == '\\' ? 0 : 1;
    std::size_t length;
    unsigned int point;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        point = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        point = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        point = c & 0x07;
    } else {
        return 0;
    }
    if (i + length > size) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((text[i + k] & 0xC0) != 0x80) return 0;
        point = point << 6 | (text[i + k] & 0x3F);
    }
    // Overlong forms, surrogates, beyond Unicode, and the C1 controls are no name.
    const unsigned int least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return 0;
    if (point >= 0x80 && point < 0xA0) return 0;
    return length;
}

}  // namespace

std::string AircraftLabel(const AircraftName& name) { return name.model.empty() ? name.title : name.model; }

std::string AircraftText(const char* bytes, std::size_t size) {
    static const char kHex[] = "0123456789ABCDEF";
    const auto* text = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t end = 0;
    while (end < size && text[end] != 0) ++end;
    while (end > 0 && text[end - 1] == ' ') --end;
    std::string out;
    for (std::size_t i = 0; i < end;) {
        const std::size_t length = SequenceAt(text, end, i);
        std::string piece;
        if (length > 0) {
            piece.assign(bytes + i, length);
        } else if (text[i] == '\\') {
            piece = "\\\\";
        } else {
            piece = {'\\', 'x', kHex[text[i] >> 4], kHex[text[i] & 0x0F]};
        }
        if (out.size() + piece.size() > kAircraftNameBytes) break;
        out += piece;
        i += length > 0 ? length : 1;
    }
    // A cut may leave spaces at the end, which a name given without them never has.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string AircraftTextOnce(const std::string& text) { return AircraftText(AircraftBytes(text)); }
