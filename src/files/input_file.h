#pragma once
// Opening a file an image is read from.
#include <string>

// A read-only descriptor for `path` when it names a regular file (through any symbolic links);
// -1 otherwise, with errno set. A directory, a FIFO or a device is no image: reading one
// either fails half-way or never ends.
int open_input_file(const std::string& path);
