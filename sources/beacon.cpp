// Reading X-Plane's beacon datagram, field by field, never past its end.
#include "sources/beacon.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint32_t U32At(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

BeaconParse ParseBeacon(const std::uint8_t* data, std::size_t size, Beacon& beacon) {
    if (size > kBeaconMaxSize) return BeaconParse::TooLong;
    // The length test comes first, so memcmp never reads past data; the five bytes compared are
    // "BECN" and its zero byte.
    if (size < 5 || std::memcmp(data, "BECN", 5) != 0) return size < 5 ? BeaconParse::TooShort : BeaconParse::NotBeacon;
    // The name's zero byte at least follows the fixed fields.
    if (size < kBeaconFixedSize + 1) return BeaconParse::TooShort;
    const std::uint8_t* name = data + kBeaconFixedSize;
    // The name is searched for only up to the datagram's end or kBeaconNameSize bytes, whichever
    // comes first: a 100-byte datagram gives room 79.
    const std::size_t room = std::min(size - kBeaconFixedSize, kBeaconNameSize);
    const void* end = std::memchr(name, 0, room);
    if (!end) return BeaconParse::NoName;
    Beacon b;
    // The fixed fields lie at offsets 5 to 20, all inside the 21 bytes already checked.
    b.majorVersion = data[5];
    b.minorVersion = data[6];
    b.hostId = static_cast<std::int32_t>(U32At(data + 7));
    b.version = static_cast<std::int32_t>(U32At(data + 11));
    b.role = U32At(data + 15);
    // Low byte first: bytes 0x2B 0xC2 give port 0xC22B, 49707.
    b.port = static_cast<std::uint16_t>(data[19] | data[20] << 8);
    for (const std::uint8_t* c = name; c != end; ++c) b.computerName += *c >= 0x20 && *c < 0x7F ? static_cast<char>(*c) : '?';
    // The port and role are tested only after every field is read; on any failure beacon keeps its
    // old contents.
    if (b.port == 0) return BeaconParse::NoPort;
    if (b.role != kBeaconRoleMaster) return BeaconParse::NotMaster;
    beacon = b;
    return BeaconParse::Ok;
}

const char* BeaconProblem(BeaconParse result) {
    switch (result) {
        case BeaconParse::Ok: return "none";
        case BeaconParse::TooShort: return "too short";
        case BeaconParse::TooLong: return "too long";
        case BeaconParse::NotBeacon: return "not a beacon";
        case BeaconParse::NoName: return "no zero byte ends the computer's name";
        case BeaconParse::NoPort: return "port 0";
        case BeaconParse::NotMaster: return "not a master X-Plane";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}
