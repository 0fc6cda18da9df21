// The aircraft's names at their FSUIPC offsets: where each field lies, how long it is, writing a
// simulator's names into them and reading them back as text safe to show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/aircraft.h"

struct AircraftField {
    std::uint32_t offset;
    std::uint32_t size;  // bytes, the closing NUL included
};

constexpr AircraftField kAircraftTitle{0x3D00, 256};
constexpr AircraftField kAircraftType{0x3160, 24};   // ATC type ("Beech")
constexpr AircraftField kAircraftModel{0x3500, 24};  // ATC model, the type designator ("BE58")
constexpr AircraftField kAircraftId{0x313C, 12};     // ATC id, the tail ("N123AB")
constexpr AircraftField kAircraftFields[4] = {kAircraftTitle, kAircraftType, kAircraftModel, kAircraftId};

// Writes bytes as a simulator gives them into field, zero-terminated and zero-padded; a name too long
// is cut where no UTF-8 character is split, so the field's last byte stays its NUL.
inline void PutAircraftField(std::uint8_t* space, const AircraftField& field, const std::string& bytes) {
    std::size_t length = bytes.size() < field.size - 1 ? bytes.size() : field.size - 1;
    if (length < bytes.size())
        while (length > 0 && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80) --length;
    std::memset(space + field.offset, 0, field.size);
    std::memcpy(space + field.offset, bytes.data(), length);
}

// Writes every name of a simulator's aircraft, as given, into space (the whole 64 KiB offset space);
// an empty name clears its field.
inline void WriteAircraftOffsets(const AircraftName& name, std::uint8_t* space) {
    PutAircraftField(space, kAircraftTitle, name.title);
    PutAircraftField(space, kAircraftType, name.type);
    PutAircraftField(space, kAircraftModel, name.model);
    PutAircraftField(space, kAircraftId, name.tail);
}

// The names the fields of space (the whole 64 KiB offset space) hold, each through AircraftText: up to
// its first NUL or the field's end, escaped where it is no printable UTF-8, cut at kAircraftNameBytes.
AircraftName AircraftFromOffsets(const std::uint8_t* space);
