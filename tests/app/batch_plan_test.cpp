/*
 * Feeds command lines through parse_batch_request and plan_batch_run and compares the resulting
 * plan with a table, so that the order of steps and the effect of each failure are pinned without
 * a port or a chip. A row's argument string is split into words, parsed, planned and spelled back
 * as a short string of letters. The plan's end, its need of a port and its refusal text are
 * compared next to that string.
 */
#include "app/batch_plan.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Splits at white space as a stream does, so a row cannot hold an argument with a blank in it or
// an empty argument.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The steps as letters: L load, E erase, Z blank check, R read, T write test, C compare,
// P program; a failed step's effect after it: '!' stops the run, '?' only tells, none fails it.
std::string spelled(const BatchPlan& plan) {
    std::string text;
    for (const PlannedStep& step : plan.steps) {
        // The letter is picked by the numeric value of the step's kind, so the literal must follow
        // the order of the enumerators: load is 0, erase 1, program 6. A new kind needs its letter
        // at the matching place.
        text += "LEZRTCP"[static_cast<int>(step.kind)];
        if (step.on_failure == OnFailure::stop) text += '!';
        if (step.on_failure == OnFailure::tell) text += '?';
    }
    return text;
}

TEST(BatchPlan, EveryRequestReadsAsItsSteps) {
    struct Case {
        const char* args;
        bool sums;
        const char* steps;
        PlanEnd end;
        bool port;
        const char* refusal;
    } cases[] = {
        {"", false, "", PlanEnd::menu, true, ""},
        {"-s:2764", false, "", PlanEnd::menu, true, ""},
        {"img.bin", false, "L!P", PlanEnd::exit, true, ""},
        {"-w img.bin", false, "L!P", PlanEnd::exit, true, ""},
        {"-c img.bin", false, "L!C", PlanEnd::exit, true, ""},
        {"-c -w img.bin", false, "L!C?P", PlanEnd::exit, true, ""},
        {"-t img.bin", false, "L!T!", PlanEnd::exit, true, ""},
        {"-t -c -w img.bin", false, "L!T!C?P", PlanEnd::exit, true, ""},
        {"-z", false, "Z!", PlanEnd::exit, true, ""},
        {"-z img.bin", false, "Z!", PlanEnd::exit, true, ""},
        {"-z img.bin", true, "Z!", PlanEnd::exit, true, ""},
        {"-z -w img.bin", false, "Z!L!P", PlanEnd::exit, true, ""},
        {"-z -t img.bin", false, "Z?L!T!", PlanEnd::exit, true, ""},
        {"--expect-sum 1234 -z -w img.bin", true, "L!Z!P", PlanEnd::exit, true, ""},
        {"--expect-sum 1234 img.bin", true, "L!P", PlanEnd::exit, true, ""},
        {"-r img.bin", false, "R!", PlanEnd::exit, true, ""},
        {"-r img.bin", true, "R!", PlanEnd::exit, true, ""},
        {"-r", false, "", PlanEnd::exit, true, "No output file"},
        {"-r -e", false, "R!", PlanEnd::edit, true, ""},
        {"-z -r img.bin", false, "Z!R!", PlanEnd::exit, true, ""},
        {"-r -c img.bin", false, "", PlanEnd::exit, true, "Illegal set of options"},
        {"-e", false, "", PlanEnd::edit_cleared, false, ""},
        {"-e img.bin", false, "L!", PlanEnd::edit, false, ""},
        {"-c -e img.bin", false, "L!C", PlanEnd::edit, true, ""},
        {"--erase", false, "E!", PlanEnd::exit, true, ""},
        {"--erase -e", false, "E!", PlanEnd::edit_cleared, true, ""},
        {"--erase img.bin", false, "E!L!P", PlanEnd::exit, true, ""},
        {"--erase -z", false, "E!Z!", PlanEnd::exit, true, ""},
        {"--erase -c img.bin", true, "L!E!C", PlanEnd::exit, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.args) + (c.sums ? " (sums expected)" : ""));
        const std::optional<BatchRequest> request = parse_batch_request(words(c.args));
        // Must be an ASSERT: the request is dereferenced on the next line.
        ASSERT_TRUE(request);
        const BatchPlan plan = plan_batch_run(*request, c.sums);
        EXPECT_EQ(spelled(plan), c.steps);
        EXPECT_EQ(plan.end, c.end);
        // A plan that ends in the menu is not checked for its need of a port, so the port column
        // of those rows has no effect.
        if (c.end != PlanEnd::menu) {
            EXPECT_EQ(plan.needs_port, c.port);
        }
        EXPECT_EQ(plan.refusal, c.refusal);
    }
}

}  // namespace
