// Building subscription requests and reading replies, byte by byte, little-endian on any host.
#include "sources/rref.h"

#include <cstring>

namespace {

// Stores the value lowest byte first whatever the host's order; the unsigned cast keeps a negative
// int32's two's-complement bits, so 100 becomes 64 00 00 00 and -1 becomes FF FF FF FF.
void PutInt32(std::uint8_t* at, std::int32_t value) {
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Reads four bytes lowest first, the inverse of PutInt32.
std::uint32_t GetUint32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

std::vector<std::uint8_t> RrefRequest(const char* name, std::int32_t frequency, std::int32_t index) {
    std::vector<std::uint8_t> packet(kRrefRequestSize, 0);
    std::memcpy(packet.data(), "RREF", 4);
    // Byte 4 stays the zero the vector was filled with; frequency fills bytes 5 to 8, index 9 to
    // 12, and the name starts at 13.
    PutInt32(&packet[5], frequency);
    PutInt32(&packet[9], index);
    const std::size_t length = std::strlen(name);
    // At most 399 bytes are copied, so byte 412 stays 0 and the name always ends in a terminator;
    // a 500-character name is cut to 399.
    std::memcpy(&packet[13], name, length < kRrefNameSize ? length : kRrefNameSize - 1);
    return packet;
}

RrefParse ParseRrefReply(const std::uint8_t* data, std::size_t size, std::vector<RrefValue>& values) {
    if (size < 5) return RrefParse::TooShort;
    if (std::memcmp(data, "RREF", 4) != 0) return RrefParse::NotRref;
    // Checked before the loop so a bad packet appends nothing: 21 bytes gives two pairs, while 20
    // is Ragged.
    if ((size - 5) % 8 != 0) return RrefParse::Ragged;
    for (std::size_t at = 5; at < size; at += 8) {
        const std::uint32_t bits = GetUint32(data + at + 4);
        float value;
        // Copies the bits into the float rather than converting the integer's value.
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(RrefValue{static_cast<std::int32_t>(GetUint32(data + at)), value});
    }
    return RrefParse::Ok;
}
