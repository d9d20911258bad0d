#pragma once
// The program: start-up, the main loop and the exit, over the platform services given.
// Error contract of the app: every way that ends the program leaves an exit status, and a 1
// always comes with a line on the console or a box on the screen that says why.
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/console_output.h"
#include "app/console_reporter.h"
#include "app/main_menu.h"
#include "app/main_screen.h"
#include "app/mode_reporter.h"
#include "app/platform_services.h"
#include "catalogue/chip_state.h"
#include "catalogue/param_dialogs.h"
#include "catalogue/type_menus.h"
#include "editor/dump.h"
#include "editor/editor.h"
#include "files/image_file.h"
#include "link/line_opener.h"
#include "link/programmer.h"
#include "ops/image_store.h"
#include "ops/op_frame.h"
#include "ops/prom_ops.h"
#include "ops/screen_reporter.h"
#include "ops/status_panel.h"
#include "platform/cell_screen.h"
#include "platform/key_source.h"
#include "platform/speaker.h"
#include "platform/tick_clock.h"
#include "tui/list_menu.h"
#include "tui/toolkit.h"

class Application {
  public:
    explicit Application(PlatformServices services);

    // Start-up, command line and main loop; returns the exit status.
    int run(const std::vector<std::string>& args);

    Toolkit& toolkit() { return tk_; }
    ChipState& chip() { return chip_; }
    SerialPort& port() { return port_; }
    StatusPanel& panel() { return panel_; }
    ImageStore& store() { return store_; }

  private:
    // False when the program cannot go on (the reason has been shown).
    bool startup(const std::vector<std::string>& args);
    void draw_main_screen();
    // Runs one main-menu item.
    void run_item(int item);
    // True when the user confirmed the exit.
    bool quit_confirmed();
    void choose_chip_type();
    void read_item();
    void program_item();
    // The read-back compare of verify=1 after Program.
    void verify_item(const OpResult& programmed);
    // Items 6 and 7: the name entry box with its Esc hint and field; the caller closes it.
    ScreenSave open_name_entry(std::string_view title);
    void load_item();
    void save_item();
    void edit_item();
    void print_item();
    // Items 5 and 9: one socket, or each installed one in turn while `op` says to go on.
    void socket_run_item(const std::function<bool(SocketSel)>& op);

    PlatformServices services_;
    Toolkit tk_;
    ConsoleOutput console_;
    ChipState chip_;
    StatusPanel panel_;
    SerialPort port_;
    Programmer programmer_;
    ImageStore store_;
    ScreenReporter screen_reporter_;
    ProgressLines progress_lines_;
    ConsoleReporter console_reporter_;
    ModeReporter reporter_;
    OperationFrame frame_;
    bool hex_display_ = true;
    // The socket menu's choice: what Read, Compare, Write test and the editor's block
    // operations address, and where the menu starts next time.
    SocketSel socket_sel_ = SOCKET_MASTER;
    PromOperations ops_;
    ParamDialogs dialogs_;
    ImageFiles files_;
    Editor editor_;
    BufferDump dump_;
    TypeMenuState type_menu_;
    MainScreen main_screen_;
    MenuSpec main_menu_ = main_menu_spec();
    StartupSettings settings_;
    bool start_in_editor_ = false;
    int exit_status_ = 1;
    std::string current_file_name_;
};
