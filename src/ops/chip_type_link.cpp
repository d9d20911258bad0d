/*
 * Builds the current type's set-type payload and sends it; without a payload nothing goes out and
 * the default reply carries status -1.
 */
#include "ops/chip_type_link.h"

#include "catalogue/set_type_request.h"

DeviceReply send_chip_type(Programmer& programmer, const ChipState& chip) {
    const auto payload = set_type_payload(chip, chip.current_type);
    return payload ? programmer.cmd_set_type(*payload) : DeviceReply{};
}
