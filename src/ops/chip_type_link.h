#pragma once
// The chip type and its parameters sent to the programmer.
#include "catalogue/chip_state.h"
#include "link/programmer.h"

// The set-type request for `chip`'s current type, with the device's reply; a failed reply also
// when the type has no payload.
DeviceReply send_chip_type(Programmer& programmer, const ChipState& chip);
