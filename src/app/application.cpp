#include "app/application.h"

#include <cstdio>

#include "app/command_line.h"
#include "catalogue/param_line.h"
#include "files/file_dialog.h"
#include "files/file_name.h"
#include "files/print_target.h"
#include "platform/cp866.h"

Application::Application(PlatformServices services)
    : services_(std::move(services)),
      tk_(services_.screen, services_.keys),
      console_(services_.console_out),
      panel_(tk_),
      port_(services_.line_opener, services_.clock),
      programmer_(port_),
      store_(chip_),
      screen_reporter_(tk_),
      progress_lines_(services_.error_out),
      console_reporter_(console_, &progress_lines_),
      reporter_(screen_reporter_, console_reporter_),
      frame_(tk_, reporter_, programmer_, panel_, chip_, services_.speaker),
      ops_(tk_, programmer_, panel_, chip_, store_, frame_, hex_display_),
      dialogs_(tk_, services_.speaker, chip_.param_set, chip_.algo_params,
               [this] { show_param_line(tk_.screen(), chip_.param_set); }),
      files_(tk_, chip_, store_),
      editor_(tk_, chip_, store_, ops_, hex_display_, socket_sel_),
      dump_(tk_, chip_, store_, frame_, hex_display_),
      main_screen_(tk_, chip_, port_, programmer_,
                   MenuActions{.flash_block_menu = [this] { ops_.flash_block_menu(); },
                               .erase_whole_chip = [this] { ops_.erase_prom(ERASE_ALL); },
                               .edit_parameters = [this] { dialogs_.edit_parameters(); }}) {
    port_.before_wait = services_.show_screen;
    chip_.on_preset_applied = [this] {
        if (!reporter_.console_mode) show_param_line(tk_.screen(), chip_.param_set);
    };
}

bool Application::startup(const std::vector<std::string>& args) {
    tk_.init_palette(false);
    if (!store_.allocated()) {
        console_.fatal_error("Can't allocate buffer");
        exit_status_ = 1;
        return false;
    }
    std::vector<std::string> unusable;
    read_config(services_.program_path, settings_, services_.environment, &unusable);
    chip_.current_type = settings_.current_type;
    port_.link_port.port = static_cast<std::uint16_t>(settings_.port);
    port_.link_port.speed_index = static_cast<std::int16_t>(settings_.speed_index);
    port_.link_port.direct_uart = settings_.direct_uart ? 1 : 0;
    for (int i = 0; i < 2; ++i) port_.set_device_path(i + 1, settings_.com_paths[i]);
    hex_display_ = settings_.hex_display;

    reporter_.console_mode = true;
    console_.progress_shown = services_.console_is_terminal;
    console_.line_fd = services_.console_fd;
    CommandLine command_line(console_, chip_, port_, ops_, store_, files_, current_file_name_);
    command_line.configured_reads = settings_.reads;
    command_line.config_warnings = std::move(unusable);
    if (const char* port = services_.environment ? services_.environment("TAVIX_PORT") : nullptr)
        command_line.environment_port = port;
    command_line.system_log_socket = services_.system_log_socket;
    command_line.progress_lines = &progress_lines_;
    command_line.progress_by_default = settings_.progress_lines || (services_.errors_are_terminal &&
                                                                    !services_.console_is_terminal);
    const BatchNext next = command_line.run_command_line(args);
    if (next == BatchNext::ended) {
        exit_status_ = command_line.exit_status();
        return false;
    }
    if (next == BatchNext::edit) start_in_editor_ = true;

    chip_.select_chip_type();
    std::string error;
    if (services_.start_screen && !services_.start_screen(error)) {
        console_.fatal_error(cp866::encode(error));
        exit_status_ = 1;
        return false;
    }
    // The palette follows the screen, which is known only once it has been taken over.
    if (services_.monochrome) tk_.init_palette(services_.monochrome());
    reporter_.console_mode = false;
    draw_main_screen();
    return true;
}

void Application::draw_main_screen() {
    CellScreen& s = tk_.screen();
    tk_.cursor_off();
    // The window is opened to the full screen first, so that clrscr clears all of it and not just
    // an area left set earlier.
    s.window(1, 1, CellScreen::COLS, CellScreen::ROWS);
    s.text_attr(tk_.attr(ColourRole::screen));
    s.clrscr();
    main_screen_.draw_header();
    main_screen_.show_type_line();
    panel_.update_status_panel(0, StatusEvent::draw_panel);
    show_file_name(tk_, current_file_name_, true);
    show_param_line(s, chip_.param_set);
    main_screen_.draw_notice_column();
}

int Application::run(const std::vector<std::string>& args) {
    if (!startup(args)) {
        if (reporter_.console_mode) console_.finish();
        return exit_status_;
    }
    int item = settings_.initial_menu_item;
    bool skip_menu = start_in_editor_;
    // Item 2 is the editor. It runs without the menu on the first pass only; afterwards the menu
    // opens with item 2 as its starting item.
    if (skip_menu) item = 2;
    for (;;) {
        if (!skip_menu) item = run_menu(tk_, main_menu_, item, true, &main_screen_);
        skip_menu = false;
        frame_.run_goes_on = false;
        // Every key is Esc now, so the menus have wound back to here: end as the confirmed
        // exit does, but with the status of a run cut short.
        if (services_.keys.lost()) {
            store_.remove_temp_file();
            return 1;
        }
        // A positive result is an item to run; otherwise the user wants to leave. After -3 and a
        // refused exit, the menu opens again at item 3.
        if (item > 0) {
            run_item(item);
            continue;
        }
        if (quit_confirmed()) return 0;
        item = -item;
    }
}

void Application::run_item(int item) {
    switch (item) {
        case 1:
            choose_chip_type();
            break;
        case 2:
            edit_item();
            break;
        case 3:
            read_item();
            break;
        case 4:
            program_item();
            break;
        case 5:
            socket_run_item([this](SocketSel socket) {
                const Outcome outcome = ops_.compare_prom(socket, 0, chip_.cur_size).outcome;
                return outcome == Outcome::ok || outcome == Outcome::no_chip;
            });
            break;
        case 6:
            load_item();
            break;
        case 7:
            save_item();
            break;
        case 8:
            ops_.blank_check();
            break;
        case 9:
            socket_run_item([this](SocketSel socket) {
                return ops_.write_test(socket, 0, chip_.cur_size).ok();
            });
            break;
        case 10:
            print_item();
            break;
        default:
            // Items not wired yet do nothing.
            break;
    }
}

void Application::choose_chip_type() {
    // The menu counts from 1 and current_type from 0: type 4 is shown as entry 5, and a choice of
    // 5 is stored as 4. A result below 1 leaves everything as it was.
    const int chosen = select_type_menu(tk_, type_menu_, chip_.current_type + 1);
    if (chosen < 1) return;
    // With the name empty, the next load proposes a pattern with the new type's extension.
    current_file_name_.clear();
    show_file_name(tk_, current_file_name_, false);
    chip_.current_type = static_cast<std::int16_t>(chosen - 1);
    chip_.select_chip_type();
    frame_.send_type();  // a failure shows at the next operation
    main_screen_.show_type_line();
    main_screen_.show_f3_hint();
    main_screen_.show_f4_hint();
}

void Application::read_item() {
    if (choose_socket(tk_, SOCKET_LIST_READ, socket_sel_) < 1) return;
    ops_.read_prom(socket_sel_, 0, chip_.cur_size);
    current_file_name_.clear();
    show_file_name(tk_, current_file_name_, false);
    main_screen_.show_f4_hint();
}

void Application::program_item() {
    ScreenSave save =
        tk_.open_popup("Вы хотите записать ? [Enter - запись]"_cp, 40, 1, ColourRole::question, 6);
    const KeyCode k = tk_.read_key();
    tk_.restore_screen_rect(std::move(save));
    // In CP866 each letter is one byte, so yes_ru[0] and yes_ru[1] are the capital and the small
    // letter. Both lie above 127; without the cast to unsigned char they would be negative where
    // char is signed and never match a key code.
    const std::string yes_ru = "Дд"_cp;
    if (k == key::ENTER || k == 'Y' || k == static_cast<unsigned char>(yes_ru[0]) ||
        k == static_cast<unsigned char>(yes_ru[1])) {
        const OpResult programmed = ops_.program_prom(0, chip_.cur_size);
        if (settings_.verify_after_program) verify_item(programmed);
    }
}

void Application::verify_item(const OpResult& programmed) {
    // Only sockets that were really written are read back; with none, there is nothing to compare
    // and the panel keeps what programming showed.
    const SocketMask taken = programmed.written();
    if (taken == 0) return;
    const OpResult verified = ops_.compare_sockets(taken, 0, chip_.cur_size);
    // The link check of the read-back cleared the program's failure words: they come back.
    if (const SocketMask failed = programmed.not_written | verified.failed; failed != 0)
        panel_.update_status_panel(failed, StatusEvent::not_written);
    if (programmed.not_blank != 0)
        panel_.update_status_panel(programmed.not_blank, StatusEvent::not_blank);
    // Stays empty for outcomes other than ok and differences, and then there is neither a box nor
    // a wait for a key.
    ScreenSave message;
    if (verified.ok())
        message = tk_.open_popup("Различий не найдено"_cp, 21, 1, ColourRole::question, 8);
    else if (verified.outcome == Outcome::differences)
        message = tk_.open_popup("Ошибки при проверке записи"_cp, 28, 1, ColourRole::warning, 8);
    if (message) tk_.close_after_key({}, std::move(message));
}

void Application::socket_run_item(const std::function<bool(SocketSel)>& op) {
    if (choose_socket(tk_, SOCKET_LIST_COMPARE, socket_sel_) < 1) return;
    if (socket_sel_ == SOCKET_ALL) {
        socket_sel_ = run_on_all_sockets(frame_, op);
        return;
    }
    op(socket_sel_);
}

ScreenSave Application::open_name_entry(std::string_view title) {
    ScreenSave box = tk_.open_popup(title, 60, 2, ColourRole::name_entry, -1);
    CellScreen& s = tk_.screen();
    // The hint is written while positions still count from the box; inner_window below narrows the
    // area to the field, and clrscr then paints only that.
    s.gotoxy(40, 3);
    s.cputs("[ ESC - Прервать ]"_cp);
    // The entry field: columns 5..63 of row 4 of the box.
    s.inner_window(5, 4, 63, 4);
    s.text_attr(15);
    s.clrscr();
    return box;
}

void Application::load_item() {
    ScreenSave entry = open_name_entry("Загрузить файл"_cp);
    // Typed into a copy: only a file that fills the image becomes the buffer's name, so a save
    // never proposes a file the image did not come from.
    std::string name = current_file_name_;
    // An empty name is offered as a pattern such as * plus the type's extension, so accepting it
    // unchanged leads to the file list.
    if (name.empty()) {
        name.assign(1, '*');
        add_default_extension(name, chip_.row().extension);
    }
    if (files_.edit_file_name(name, true) != 0) {
        tk_.restore_screen_rect(std::move(entry));
        return;
    }
    // Stays empty when the name has no wildcard. The list lies over the entry box, so it is put
    // back first, then the entry.
    ScreenSave list;
    if (has_wildcard(name)) {
        list = tk_.open_popup("Выбор файла: "_cp, 58, 9, ColourRole::file_list, 6);
        tk_.screen().inner_window(5, 3, 61, 11);  // the list area
        if (choose_file(tk_, name, tk_.attr(ColourRole::file_list),
                        tk_.attr(ColourRole::file_list_bar)) != 0) {
            tk_.restore_screen_rect(std::move(list));
            tk_.restore_screen_rect(std::move(entry));
            return;
        }
    }
    // load_file is handed the closing of the list as a callback. When the file cannot be opened,
    // the list is put back below, after the report.
    const FileOutcome loaded =
        files_.load_file(name, [&] { tk_.restore_screen_rect(std::move(list)); });
    if (loaded == FileOutcome::cannot_open) {
        files_.report_cannot_open(reporter_, name);
        tk_.restore_screen_rect(std::move(list));
        tk_.restore_screen_rect(std::move(entry));
        return;
    }
    if (loaded == FileOutcome::failed) files_.report_file_error(reporter_, false);
    tk_.restore_screen_rect(std::move(entry));
    main_screen_.show_f4_hint();
    if (loaded != FileOutcome::ok) return;
    current_file_name_ = std::move(name);
    show_file_name(tk_, current_file_name_, true);
}

void Application::save_item() {
    ScreenSave entry = open_name_entry("Сохранить в файл"_cp);
    // A pattern cannot name a file to write, so the field then starts empty.
    if (has_wildcard(current_file_name_)) current_file_name_.clear();
    if (files_.edit_file_name(current_file_name_, true) != 0) {
        tk_.restore_screen_rect(std::move(entry));
        return;
    }
    const FileOutcome saved = files_.save_file(current_file_name_);
    if (saved == FileOutcome::cannot_open) files_.report_cannot_open(reporter_, current_file_name_);
    if (saved == FileOutcome::failed) files_.report_file_error(reporter_, true);
    // The entry box goes last, after any error report, so reports appear over it and the screen
    // ends up as it was before the item.
    tk_.restore_screen_rect(std::move(entry));
}

void Application::edit_item() {
    // The corners count from 0 here, while window() counts from 1: the same full screen is 0..COLS
    // - 1 in one and 1..COLS in the other.
    ScreenSave whole = tk_.save_screen_rect(0, 0, CellScreen::COLS - 1, CellScreen::ROWS - 1);
    tk_.cursor_on();
    editor_.edit_if_allowed();
    tk_.cursor_off();
    tk_.restore_screen_rect(std::move(whole));
}

void Application::print_item() {
    ScreenSave entry = open_name_entry("Печатать PROM буфер на"_cp);
    std::string name = "PRN";
    if (files_.edit_file_name(name, false) != 0) {
        tk_.restore_screen_rect(std::move(entry));
        return;
    }
    PrintTarget target(tk_, reporter_);
    if (!target.open(name)) {
        files_.report_cannot_open(reporter_, name);
        tk_.restore_screen_rect(std::move(entry));
        return;
    }
    // Holds target by reference, so target must outlive the printing below.
    const DumpOutput out = [&target](std::string_view text) { target.write(text); };
    if (target.kind() == PrintKind::CONSOLE) {
        ScreenSave whole = tk_.save_screen_rect(0, 0, CellScreen::COLS - 1, CellScreen::ROWS - 1);
        tk_.screen().window(1, 1, CellScreen::COLS, CellScreen::ROWS);
        tk_.screen().clrscr();
        // Only a result of 0 leaves the restoring to this method; this holds for the operation box
        // in the other branch as well.
        if (dump_.print_if_allowed(out, whole, false) == 0)
            tk_.restore_screen_rect(std::move(whole));
    } else {
        ScreenSave box = tk_.open_operation_box("   Печатается буфер"_cp, chip_.cur_name);
        if (dump_.print_if_allowed(out, box, true) == 0) tk_.restore_screen_rect(std::move(box));
    }
    tk_.restore_screen_rect(std::move(entry));
    target.close();
}

bool Application::quit_confirmed() {
    ScreenSave save =
        tk_.open_popup("Вы хотите завершить работу ? [Y/N]"_cp, 36, 1, ColourRole::error, 8);
    // Only a capital Y ends the program; any other key puts the screen back. On Y the box is not
    // restored, because the whole screen is cleared and the cursor switched on for whatever
    // follows the program.
    if (tk_.read_key() == 'Y') {
        CellScreen& s = tk_.screen();
        s.text_attr(15);
        s.window(1, 1, CellScreen::COLS, CellScreen::ROWS);
        s.clrscr();
        tk_.cursor_on();
        store_.remove_temp_file();
        return true;
    }
    tk_.restore_screen_rect(std::move(save));
    return false;
}
