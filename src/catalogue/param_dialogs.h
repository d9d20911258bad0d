#pragma once
// The settings dialog (voltages, and the verification mode and algorithm lists it opens) and
// the algorithm dialog (pulse timing). They edit the parameters in place: no cancel.
#include <cstdint>
#include <functional>
#include <vector>

#include "catalogue/param_set.h"
#include "tui/field_dialog.h"

constexpr int SETTINGS_W = 43, SETTINGS_H = 9;
constexpr int ALGORITHM_W = 66, ALGORITHM_H = 5;

// Kinds of the settings dialog's two commands.
constexpr std::int16_t OPEN_VERIFY_LIST = -2;
constexpr std::int16_t OPEN_ALGORITHM_LIST = -4;

std::vector<FieldItem> settings_items();
std::vector<FieldItem> algorithm_items();

class ParamDialogs {
  public:
    // `show_param_line` redraws the parameter line of the main screen.
    ParamDialogs(Toolkit& tk, Speaker& speaker, ParamSet& params, AlgoParamBlocks& algo_params,
                 std::function<void()> show_param_line);

    // F4: returns 0 after Esc, else the kind of the item Enter ended it on.
    std::int16_t edit_parameters();
    // Stays open after a choice (which opens the algorithm dialog); returns -current on Esc.
    std::int16_t choose_algorithm();
    // Returns the chosen mode, or -current for Esc.
    std::int16_t choose_verify_mode();
    // Pulse timing of the current algorithm; returns 0 after Esc, else the item's kind.
    std::int16_t edit_algorithm();

  private:
    AlgoParams& algo_block();
    void store_voltages();

    Toolkit& tk_;
    Speaker& speaker_;
    ParamSet& params_;
    AlgoParamBlocks& algo_params_;
    std::function<void()> show_param_line_;
    std::vector<FieldItem> settings_items_ = settings_items();
    std::vector<FieldItem> algorithm_items_ = algorithm_items();
};
