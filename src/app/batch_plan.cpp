#include "app/batch_plan.h"

namespace {

// The read and the editor after it: nothing else may come with -r.
void plan_read(BatchPlan& plan, std::uint16_t rest, bool has_file) {
    const bool edit = (rest & OPT_EDIT) != 0;
    if (rest & ~(OPT_READ | OPT_EDIT))
        plan.refusal = "Illegal set of options";
    else if (!has_file && !edit)
        plan.refusal = "No output file";
    else
        plan.steps.push_back({StepKind::read, OnFailure::stop});
    plan.end = edit ? PlanEnd::edit : PlanEnd::exit;
}

// The operations on the image: the write test, the compare, then programming, which is what
// a request naming none of them asks for.
void plan_image_steps(BatchPlan& plan, std::uint16_t rest, bool loaded) {
    if (!loaded) plan.steps.push_back({StepKind::load, OnFailure::stop});
    if (rest & OPT_WRITE_TEST) plan.steps.push_back({StepKind::write_test, OnFailure::stop});
    const bool program = (rest & OPT_PROGRAM) != 0 || rest == 0;
    // Before programming the compare only tells: the program's own result counts.
    if (rest & OPT_COMPARE)
        plan.steps.push_back({StepKind::compare, program ? OnFailure::tell : OnFailure::fail});
    if (program) plan.steps.push_back({StepKind::program, OnFailure::fail});
    plan.end = (rest & OPT_EDIT) ? PlanEnd::edit : PlanEnd::exit;
}

}  // namespace

BatchPlan plan_batch_run(const BatchRequest& r, bool sums_expected) {
    BatchPlan plan;
    const auto options = static_cast<std::uint16_t>(r.options & ~(OPT_TYPE | OPT_PORT));
    const bool has_file = !r.file.empty();
    if (!has_file && options == 0 && !r.erase) {
        plan.end = PlanEnd::menu;
        return plan;
    }
    plan.needs_port = options != OPT_EDIT || r.erase;
    const bool blank_alone = options == OPT_BLANK;
    // Sums to match are matched before the chips are touched.
    const bool early_load = sums_expected && has_file && !(options & OPT_READ) && !blank_alone;
    if (early_load) plan.steps.push_back({StepKind::load, OnFailure::stop});
    if (r.erase) {
        plan.steps.push_back({StepKind::erase, OnFailure::stop});
        if (options == 0 && !has_file) return plan;
    }
    if (options & OPT_BLANK) {
        // Before a write test a chip that is not blank may still take the image.
        plan.steps.push_back({StepKind::blank_check,
                              (options & OPT_WRITE_TEST) ? OnFailure::tell : OnFailure::stop});
        if (blank_alone) return plan;
    }
    const auto rest = static_cast<std::uint16_t>(options & ~OPT_BLANK);
    if (rest & OPT_READ) {
        plan_read(plan, rest, has_file);
    } else if (!has_file && (rest & OPT_EDIT)) {
        plan.end = PlanEnd::edit_cleared;
    } else {
        plan_image_steps(plan, rest, early_load);
    }
    return plan;
}

std::vector<std::string> planned_operations(const BatchPlan& plan, bool verify) {
    std::vector<std::string> names;
    for (const PlannedStep& step : plan.steps) {
        switch (step.kind) {
            case StepKind::load:
                break;
            case StepKind::erase:
                names.emplace_back("erase");
                break;
            case StepKind::blank_check:
                names.emplace_back("blank-check");
                break;
            case StepKind::read:
                names.emplace_back("read");
                break;
            case StepKind::write_test:
                names.emplace_back("write-test");
                break;
            case StepKind::compare:
                names.emplace_back("compare");
                break;
            case StepKind::program:
                names.emplace_back("program");
                if (verify) names.emplace_back("verify");
                break;
        }
    }
    return names;
}
