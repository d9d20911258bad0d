#pragma once
// A batch run's plan, made from the parsed request before anything is touched: the steps in
// their order, what a failed step does to the run, and where the run goes after the last one.
#include <string>
#include <vector>

#include "app/batch_request.h"

enum class StepKind {
    load,         // the image file, with its checksum line
    erase,        // --erase
    blank_check,  // -z
    read,         // -r, into the file or for the editor
    write_test,   // -t
    compare,      // -c, as many passes as --reads asks
    program,      // -w (the default), and the read-back check of --verify
};

// What a failed step does: ends the run with status 1, or lets it go on and fails it at the
// end, or only tells (a compare before programming, a blank check before the write test: the
// later step's result counts).
enum class OnFailure { stop, fail, tell };

struct PlannedStep {
    StepKind kind;
    OnFailure on_failure;
    bool operator==(const PlannedStep&) const = default;
};

// After the steps: the main menu (nothing to run), the end of the program, the editor, or the
// editor on a cleared image (no file to load).
enum class PlanEnd { menu, exit, edit, edit_cleared };

struct BatchPlan {
    std::vector<PlannedStep> steps;
    PlanEnd end = PlanEnd::exit;
    // The editor alone, with no chip operation, does without the programmer.
    bool needs_port = true;
    // The fatal line that ends the run after its steps when the request's read cannot be done.
    std::string refusal;
};

// `sums_expected`: --expect-sum was given, so the file is loaded and its sums matched before
// any chip is touched.
BatchPlan plan_batch_run(const BatchRequest& request, bool sums_expected);

// The operations of the plan's steps by the names the run's record gives them ("erase",
// "blank-check", "read", "write-test", "compare", "program", then "verify" with `verify`).
std::vector<std::string> planned_operations(const BatchPlan& plan, bool verify);
