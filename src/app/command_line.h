#pragma once
// The command-line batch mode: "tavix [-options] file". Runs the operations a BatchRequest
// names with console output and ends the program with an exit status, or tells start-up to go
// on with the main menu or the editor.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch_plan.h"
#include "app/batch_request.h"
#include "app/console_output.h"
#include "app/progress_lines.h"
#include "app/run_log.h"
#include "catalogue/chip_state.h"
#include "files/image_file.h"
#include "link/link_port.h"
#include "ops/image_checksum.h"
#include "ops/image_store.h"
#include "ops/prom_ops.h"
#include "ops/read_tally.h"
#include "platform/console_key.h"
#include "platform/system_log.h"

// Where start-up goes after the command line: the main menu, the editor first, or the end of
// the program with exit_status().
enum class BatchNext { menu, edit, ended };

// One batch operation as it came out: its verdict for each socket (each printed as its
// "socket K: ..." line) and whether it did what was asked. A lost link ends the program with
// the fatal line.
enum class StepStatus { ok, failed, link_lost };
struct BatchStep {
    BatchStep() = default;
    BatchStep(std::vector<SocketVerdict> step_verdicts, StepStatus step_status)
        : verdicts(std::move(step_verdicts)), status(step_status) {}
    explicit BatchStep(StepStatus step_status) : status(step_status) {}
    // A failed step whose error says why.
    static BatchStep failed_by(std::string why) {
        BatchStep step(StepStatus::failed);
        step.problem = std::move(why);
        return step;
    }

    std::vector<SocketVerdict> verdicts;
    StepStatus status = StepStatus::ok;
    // A warning printed before the verdicts; it fails nothing.
    std::string caution;
    // What it found beside the verdicts (a vote's unstable addresses), printed after them.
    std::vector<std::string> findings;
    // The error that stopped it, printed after the verdicts.
    std::string problem;
};

// The reads of a voted -r, and what the unstable addresses took.
struct VotedReads {
    ReadTally tally;
    ReadChoice choice = ReadChoice::vote;
};

class CommandLine {
  public:
    CommandLine(ConsoleOutput& out, ChipState& chip, SerialPort& port, PromOperations& ops,
                ImageStore& store, ImageFiles& files, std::string& current_file_name,
                std::function<void()> wait_key = wait_for_console_key)
        : out_(out),
          chip_(chip),
          port_(port),
          ops_(ops),
          store_(store),
          files_(files),
          current_file_name_(current_file_name),
          wait_key_(std::move(wait_key)) {}

    // The arguments after the program name. Initialises the serial port on every way through
    // but an illegal option, --help and --version.
    BatchNext run_command_line(const std::vector<std::string>& args);

    // Set when an "s:" option chose the chip type.
    bool type_given() const { return request_.type.has_value(); }
    // 0 or 1 once the run has ended the program.
    int exit_status() const { return exit_status_; }

    // How many reads of a chip must agree (reads= of mivex.cfg); a --reads option overrides it.
    int configured_reads = 1;
    // mivex.cfg's values that could not be used, each with what is used instead; a batch run
    // shows them as warnings (the menus keep quiet about them).
    std::vector<std::string> config_warnings;

    // The serial device path from the environment; a --port option overrides it.
    std::string environment_port;
    // The socket "--log syslog" sends the run's record to.
    std::string system_log_socket = SYSTEM_LOG_SOCKET;
    // The progress lines of --progress; null: none. Whether they are on unless the job or the
    // command line says otherwise (progress=1 of mivex.cfg, or standard error a terminal while
    // standard output is not).
    ProgressLines* progress_lines = nullptr;
    bool progress_by_default = false;

    // The operations, each on the image and the chips as they stand.
    BatchStep blank_check_step();
    BatchStep erase_step();
    BatchStep write_test_step();
    BatchStep compare_step();
    // Program, and the read-back compare after it with --verify.
    BatchStep program_step();
    // Read into the file (none with -e alone); a file is written only from a whole image.
    BatchStep read_step();

    // Compare, repeated as --reads asks until one pass fails; the lines of the last pass.
    BatchStep compare_repeated();

  private:
    // The progress lines that follow belong to the operation `name`.
    void progress_of(const std::string& name) {
        if (progress_lines) progress_lines->begin(name);
    }
    // --reads, else reads= of the configuration.
    int reads_wanted() const;
    // The read of -r, as many times as reads_wanted(): when a later read differs from the
    // first, `disagreement` is the line that says where.
    OpResult read_agreeing(std::string& disagreement);
    // The reads of -r --vote, settled into the image; `voted` is set once the chip was read
    // whole as often as asked (or until the last reads agreed).
    OpResult read_voted(std::optional<VotedReads>& voted);
    // The lines of a settled vote, and the map it writes; failed when any address was unstable
    // or the map could not be written.
    BatchStep vote_step(const VotedReads& voted);
    // `step` followed by the vote's lines, when there was one.
    BatchStep with_vote(const std::optional<VotedReads>& voted, BatchStep step);
    // The warning line when the type's name, as -s: gave it, names other rows too.
    void warn_about_shared_name();
    // Everything run_command_line does but the run's record.
    BatchNext run_args(const std::vector<std::string>& args);
    // The command line laid over the job file it names; the line naming an illegal option,
    // else empty, and `job_error` says why a job file was refused.
    std::string parse_with_job(const std::vector<std::string>& args, BatchRequest& request,
                               std::string& job_error);
    // The operations the request asks for, in the record, before anything can refuse it.
    void note_planned();
    // The ends of a run that come before the port is opened: a refused job file or argument,
    // and the answers that need no programmer (--list, --help, --version); none when the run
    // goes on.
    std::optional<BatchNext> end_before_the_port(const std::string& job_error,
                                                 const std::string& illegal);
    // The illegal option ending, then `why`: the option and what it allows.
    BatchNext illegal_option(const std::string& why);
    // Prints the image's checksum line and keeps the sums for the record; false, after saying
    // so, when --expect-sum names other sums (or the image could not be read).
    bool report_checksum();
    // The record's fields from the run's state: port, type, row, file, station, params...
    void fill_record();
    // Notes an operation as begun, for the record and for the one a signal would leave.
    void begin_operation(const std::string& name);
    // Puts the record a signal would leave in place, with the run as it stands.
    void arm_signal_record();
    // Appends or sends the record of the run that ended with exit_status_.
    void write_log(double seconds);
    // Puts the request's type, port, format and file in place.
    void apply(const BatchRequest& request);
    // Everything after the options that end at once (--help, --version, -h).
    BatchNext run_request();
    // The plan's steps in their order, then where it ends.
    BatchNext run_plan(const BatchPlan& plan);
    BatchStep run_step(StepKind kind);
    // --sum: the file loaded as -w loads it and its checksum line, with no programmer.
    BatchNext run_sum();
    // --report: the report of the logs named by the file and the arguments after it.
    BatchNext run_report();
    // Prints the step's lines; false when it lost the link, after the fatal line.
    bool print_step(const BatchStep& step);
    // The device path of both port numbers, unless `path` is empty.
    void use_port_path(const std::string& path);
    // False, after saying why, when the port an operation needs is not open.
    bool port_ready();
    // The warning line when the chip type may not be the one meant; `file_size` is negative
    // when there is no file to compare with.
    void warn_about_type(long long file_size);
    // The warning line when a 4-bit type's image holds bytes the file set above the low four
    // bits, which the chip cannot keep.
    void warn_about_high_nibbles();
    // The warning line naming the arguments after the file name, which are ignored.
    void warn_about_ignored();
    void warn_about_config();
    // The line with the system's reason of the last file failure, when there is one.
    void print_file_reason();
    void type_from_extension();
    void print_version();
    // The program ends with `status`.
    BatchNext end_program(int status);
    // Prints the fatal error line; the program ends with 1.
    BatchNext fatal(std::string_view message);
    // False, after the fatal or error line, when the file could not be loaded.
    bool load_source_file();
    // The verdict `judge` gives each installed socket, after the master's "no chip" when only
    // copy sockets hold chips.
    static std::vector<SocketVerdict> installed_verdicts(
        SocketMask installed, const std::function<SocketVerdict(SocketSel)>& judge);
    // The warning about write failures flagged in sockets that hold no chip.
    static std::string stray_flags_line(SocketMask stray);

    ConsoleOutput& out_;
    ChipState& chip_;
    SerialPort& port_;
    PromOperations& ops_;
    ImageStore& store_;
    ImageFiles& files_;
    std::string& current_file_name_;
    std::function<void()> wait_key_;

    BatchRequest request_;
    bool type_by_extension_ = false;
    bool default_type_named_ = false;
    int exit_status_ = 0;
    std::optional<ExpectedSum> expected_sum_;
    RunRecord record_;
    RunLogSink log_;
    timespec started_{};  // monotonic, for the record a signal leaves
    bool type_selected_ = false;
};
