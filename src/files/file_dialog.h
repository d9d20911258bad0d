#pragma once
// The file selection dialog: files of a directory that match a pattern, then its
// subdirectories, four to a row, 32 to a page.
#include <cstdint>
#include <string>

#include "tui/toolkit.h"

// Runs in the text window the caller has set (the list area of its pop-up). Returns 0 when a
// file was chosen (`path` then names it), -1 otherwise (`path` is back to its text on entry).
int choose_file(Toolkit& tk, std::string& path, std::uint8_t normal, std::uint8_t highlight);
