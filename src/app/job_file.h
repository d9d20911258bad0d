#pragma once
// A job file: the settings of a production job as "key=value" lines, '#' comments and blank
// lines. The keys are the long options' names without the dashes ("vpp=21", "verify=1"), and
// type, port and file.
#include <string>

#include "app/batch_request.h"

// Reads the job file at `path` into `r`; empty on success, else the reason, with the line number
// of a bad line ("job.txt line 3: unknown key vp"). A relative file= or log= is taken from the
// job file's folder.
std::string read_job_file(const std::string& path, BatchRequest& r);
// The same over the text of a job file, `name` naming it in the reason.
std::string read_job_text(const std::string& name, const std::string& text, BatchRequest& r);
