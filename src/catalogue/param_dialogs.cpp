/*
 * Runs the dialogs and lists that edit the programming parameters in place. A dialog's field items
 * are loaded from the parameters, edited by the toolkit and copied back when it ends, after Esc
 * too. The settings dialog runs in a loop: its two list commands leave it, run a menu and open it
 * again. Choosing an algorithm leads on to the timing dialog, which works on that algorithm's
 * block. The copying code addresses items by position, so the item tables and the methods must
 * change together.
 */
#include "catalogue/param_dialogs.h"

#include <algorithm>

#include "platform/cp866.h"
#include "tui/list_menu.h"

// Limits and steps are in thousandths: 4500 to 6000 by 500 means 4.5 to 6.0 V. The last two
// entries hold no value; their negative kind is what tells edit_parameters() which list to open.
std::vector<FieldItem> settings_items() {
    constexpr std::int16_t SAME = 0, NEXT = -1;
    return {
        {10, 1, " Параметры программирования "_cp, 0, 0, 0, 0, 0, 0},
        {4, 3, "1 Vcc  (при программировании), В = "_cp, 1, 0, 4500, 6000, 500, VALUE_TENTHS},
        {SAME, NEXT, "2 Vcc1 (при проверке), В = "_cp, 0, 0, 4500, 6000, 500, VALUE_TENTHS},
        {SAME, NEXT, "3 Vcc2 (при проверке), В = "_cp, 0, 0, 4500, 6000, 500, VALUE_TENTHS},
        {SAME, NEXT, "4 Vpp, В = "_cp, 24, 0, 9000, 24750, 250, VALUE_HUNDREDTHS},
        {SAME, 8, "5 Тип проверки при программировании "_cp, 0, 0, 0, 0, 0, OPEN_VERIFY_LIST},
        {SAME, 10, "7 Алгоритм программирования "_cp, 0, 0, 0, 0, 0, OPEN_ALGORITHM_LIST},
    };
}

std::vector<FieldItem> algorithm_items() {
    constexpr std::int16_t SAME = 0, NEXT = -1;
    return {
        {17, 1, " Параметры алгоритма программирования "_cp, 0, 0, 0, 0, 0, 0},
        // Limits, step and kind of T come from the algorithm's block.
        {4, 3, "1 Длительность импульса программирования, ms         T   ="_cp, 1, 0, 0, 0, 0,
         VALUE_WHOLE},
        {SAME, NEXT, "2 Максимальное количество импульсов программирования Nmax="_cp, 1, 0, 1000,
         255000, 1000, VALUE_WHOLE},
        {SAME, NEXT, "3 Длительность импульса допрограммирования (K*N*T)   K   ="_cp, 1, 0, 0,
         255000, 1000, VALUE_WHOLE},
    };
}

ParamDialogs::ParamDialogs(Toolkit& tk, Speaker& speaker, ParamSet& params,
                           AlgoParamBlocks& algo_params, std::function<void()> show_param_line)
    : tk_(tk),
      speaker_(speaker),
      params_(params),
      algo_params_(algo_params),
      show_param_line_(std::move(show_param_line)) {}

// The clamp keeps the index inside the three blocks: algorithm 0 would use the first block and 7
// the last.
AlgoParams& ParamDialogs::algo_block() {
    const int i = std::clamp<int>(params_.algorithm, ALGO_NORMAL, ALGO_QUICK) - 1;
    return algo_params_[static_cast<std::size_t>(i)];
}

void ParamDialogs::store_voltages() {
    params_.vcc_prog_mv = settings_items_[1].value;
    params_.vcc1_verify_mv = settings_items_[2].value;
    params_.vcc2_verify_mv = settings_items_[3].value;
    params_.vpp_mv = settings_items_[4].value;
    if (show_param_line_) show_param_line_();
}

std::int16_t ParamDialogs::edit_parameters() {
    // Loaded once, before the loop: the lists opened from it change the algorithm, its timing and
    // the verification mode, but no voltages.
    settings_items_[1].value = params_.vcc_prog_mv;
    settings_items_[2].value = params_.vcc1_verify_mv;
    settings_items_[3].value = params_.vcc2_verify_mv;
    settings_items_[4].value = params_.vpp_mv;
    std::int16_t current = 1;
    for (;;) {
        const std::int16_t result =
            run_field_dialog(tk_, speaker_, settings_items_, current, SETTINGS_W, SETTINGS_H);
        if (result == OPEN_ALGORITHM_LIST)
            choose_algorithm();
        else if (result == OPEN_VERIFY_LIST)
            choose_verify_mode();
        // Runs after every pass, Esc included, so voltages typed before opening a list are already
        // in force.
        store_voltages();
        // Only the two list commands go round again. Esc's -1 is turned into 0.
        if (result != OPEN_ALGORITHM_LIST && result != OPEN_VERIFY_LIST)
            return result == -1 ? std::int16_t{0} : result;
    }
}

std::int16_t ParamDialogs::choose_algorithm() {
    // The title takes entry 0, so the entries from 1 on match the ALGO_* numbers.
    std::vector<std::string> texts = {" Выбор алгоритма: "_cp};
    for (int a = ALGO_NORMAL; a <= ALGO_QUICK; ++a) texts.push_back(algorithm_text(a));
    ListMenu m = submenu(tk_, std::move(texts), {25, 8, 55, 12});
    // The settings dialog reopened afterwards and the main menu's redraw cover the list.
    m.save_screen = false;
    m.title_row = 2;
    m.wrap = false;
    int current = params_.algorithm;
    // The choice is stored before edit_algorithm() runs, because algo_block() finds the block by
    // it. Returning false keeps the list open for another choice.
    const int result = run_list_menu(tk_, m, current, [&](int entry) {
        params_.algorithm = static_cast<std::int16_t>(entry);
        if (show_param_line_) show_param_line_();
        edit_algorithm();
        return false;
    });
    return static_cast<std::int16_t>(result);
}

std::int16_t ParamDialogs::choose_verify_mode() {
    std::vector<std::string> texts = {" Тип проверки при программировании "_cp};
    for (int mode = 1; mode <= 4; ++mode) texts.push_back(verify_mode_text(mode));
    ListMenu m = submenu(tk_, std::move(texts), {14, 8, 66, 13});
    m.wrap = false;
    int current = params_.verify_mode;
    const int result = run_list_menu(tk_, m, current, {});
    // Esc gives minus the current entry, so the mode changes only on a positive result.
    if (result > 0) params_.verify_mode = static_cast<std::int16_t>(result);
    return static_cast<std::int16_t>(result);
}

std::int16_t ParamDialogs::edit_algorithm() {
    AlgoParams& b = algo_block();
    FieldItem& t = algorithm_items_[1];
    // The range of the pulse width depends on the algorithm, so it is set at each opening: the
    // default blocks allow 1000 to 80000 us for Normal but 25 to 1000 us for Quick.
    t.min = b.pulse_min_us;
    t.max = b.pulse_max_us;
    t.step = b.pulse_step_us;
    t.kind = b.pulse_kind;
    t.value = b.pulse_us;
    algorithm_items_[2].value = b.max_pulses_x1000;
    algorithm_items_[3].value = b.overprogram_k_x1000;
    std::int16_t current = 1;
    const std::int16_t result =
        run_field_dialog(tk_, speaker_, algorithm_items_, current, ALGORITHM_W, ALGORITHM_H);
    // Written back whatever the result, so Esc closes the dialog but does not undo the edits.
    b.pulse_us = algorithm_items_[1].value;
    b.max_pulses_x1000 = algorithm_items_[2].value;
    b.overprogram_k_x1000 = algorithm_items_[3].value;
    return result == -1 ? std::int16_t{0} : result;
}
