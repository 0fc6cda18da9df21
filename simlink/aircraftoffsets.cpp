// Reading the aircraft's names out of their FSUIPC fields.
#include "simlink/aircraftoffsets.h"

namespace {

std::string FieldText(const std::uint8_t* space, const AircraftField& field) {
    return AircraftText(reinterpret_cast<const char*>(space + field.offset), field.size);
}

}  // namespace

AircraftName AircraftFromOffsets(const std::uint8_t* space) {
    AircraftName name;
    name.model = FieldText(space, kAircraftModel);
    name.tail = FieldText(space, kAircraftId);
    name.title = FieldText(space, kAircraftTitle);
    name.type = FieldText(space, kAircraftType);
    return name;
}
