// The aircraft's names in their FSUIPC fields: written as a simulator gives them and read back as text
// safe to show, whatever bytes the fields hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "simlink/aircraftoffsets.h"

namespace {

std::vector<std::uint8_t> Space() { return std::vector<std::uint8_t>(0x10000, 0); }

void Fill(std::vector<std::uint8_t>& space, const AircraftField& field, const std::string& bytes) {
    std::memcpy(space.data() + field.offset, bytes.data(), bytes.size());
}

}  // namespace

// Catches a field read at the wrong offset or into the wrong name.
TEST(AircraftOffsets, EachFieldNamesItsOwnPart) {
    std::vector<std::uint8_t> space = Space();
    Fill(space, kAircraftTitle, "Beechcraft Baron 58");
    Fill(space, kAircraftType, "Beech");
    Fill(space, kAircraftModel, "BE58");
    Fill(space, kAircraftId, "N123AB");
    const AircraftName name = AircraftFromOffsets(space.data());
    EXPECT_EQ(name.title, "Beechcraft Baron 58");
    EXPECT_EQ(name.type, "Beech");
    EXPECT_EQ(name.model, "BE58");
    EXPECT_EQ(name.tail, "N123AB");
    EXPECT_EQ(kAircraftTitle.offset, 0x3D00u);
    EXPECT_EQ(kAircraftType.offset, 0x3160u);
    EXPECT_EQ(kAircraftModel.offset, 0x3500u);
    EXPECT_EQ(kAircraftId.offset, 0x313Cu);
    EXPECT_TRUE(AircraftFromOffsets(Space().data()).Empty());
}

// Catches a reader that runs past a field with no NUL into the next offsets, or that passes control
// bytes and invalid UTF-8 on.
TEST(AircraftOffsets, BadBytesAreEscapedAndFieldsEndAtTheirSize) {
    std::vector<std::uint8_t> space = Space();
    Fill(space, kAircraftId, std::string(12, 'A'));  // no NUL: the field's 12 bytes, nothing past them
    space[kAircraftId.offset + 12] = 'Z';
    Fill(space, kAircraftModel, std::string("BE\x01" "5\xFF", 5));
    Fill(space, kAircraftTitle, std::string(kAircraftTitle.size, 'T'));
    const AircraftName name = AircraftFromOffsets(space.data());
    EXPECT_EQ(name.tail, std::string(12, 'A'));
    EXPECT_EQ(name.model, "BE\\x015\\xFF");
    EXPECT_EQ(name.title, std::string(kAircraftNameBytes, 'T'));
}

// Catches a name written over its field's end or its closing NUL, or cut inside a UTF-8 character.
TEST(AircraftOffsets, WrittenNamesKeepTheirFieldsAndWholeCharacters) {
    std::vector<std::uint8_t> space = Space();
    std::memset(space.data() + kAircraftId.offset, 'x', kAircraftId.size + 4);
    AircraftName name;
    name.tail = "N123ABCDEFGHIJK";             // longer than the 11 bytes the field holds
    name.model = std::string(22, 'M') + "\xC3\xA9";  // the two-byte character would straddle the end
    WriteAircraftOffsets(name, space.data());
    EXPECT_EQ(space[kAircraftId.offset + kAircraftId.size - 1], 0);
    EXPECT_EQ(space[kAircraftId.offset + kAircraftId.size], 'x');  // the next offset untouched
    const AircraftName read = AircraftFromOffsets(space.data());
    EXPECT_EQ(read.tail, "N123ABCDEFG");
    EXPECT_EQ(read.model, std::string(22, 'M'));
    EXPECT_EQ(read.title, "");
    name = AircraftName{};
    WriteAircraftOffsets(name, space.data());
    EXPECT_TRUE(AircraftFromOffsets(space.data()).Empty());
}
