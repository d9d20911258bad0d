#pragma once
// The text formats of EPROM load files (Intel HEX, Motorola S-record, Tektronix), read and
// written by the SRecord library; nothing outside this file and its .cpp knows of it.
#include <memory>

#include "files/image_format.h"

enum class LoadFileKind { INTEL_HEX, MOTOROLA_S, TEKTRONIX };

std::unique_ptr<ImageFormat> make_load_file_format(LoadFileKind kind);
