#pragma once
// The buffer's file name: default extension, the short form and the file-name line.
#include <string>
#include <string_view>

#include "tui/toolkit.h"

constexpr std::size_t FILE_NAME_MAX = 79;

// Appends "." and the extension when the name holds no '.' at all.
void add_default_extension(std::string& name, std::string_view extension);
// The last path component, keeping a drive-style prefix up to a ':'.
std::string short_file_name(std::string_view path);
// Writes, or with show false blanks, the file-name line of the main screen.
void show_file_name(Toolkit& tk, std::string_view name, bool show);
