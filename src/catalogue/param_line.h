#pragma once
// The parameter line of the main screen: algorithm and voltages of the current set.
#include "catalogue/param_set.h"
#include "platform/cell_screen.h"

constexpr int PARAM_LINE_ROW = 3;

// Writes characters only: the cells keep the attributes of the main screen.
void show_param_line(CellScreen& screen, const ParamSet& params);
