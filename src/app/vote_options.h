#pragma once
// Whether --reads, --vote, --reads-until and --vote-map fit together and with the operations.
#include <string>

#include "app/batch_request.h"

// Most reads without --vote (as reads= of mivex.cfg allows), and the range with it.
inline constexpr int READS_MAX = 9;
inline constexpr int VOTE_READS_MIN = 3;
inline constexpr int VOTE_READS_MAX = 99;

// Empty when they fit; else the line that says why not. `reads` is how many reads the run
// makes: --reads, else reads= of the configuration.
std::string check_vote_options(const BatchRequest& r, int reads);
