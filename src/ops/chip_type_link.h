#pragma once
// The chip type and its parameters sent to the programmer.
#include "catalogue/chip_state.h"
#include "link/programmer.h"

// The set-type request for `chip`'s current type; 0, or -1 when it failed.
int send_chip_type(Programmer& programmer, const ChipState& chip);
