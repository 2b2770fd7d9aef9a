// PNG files in and out through libpng. A picture is read with its exact sample values (palette
// and low bit depths expanded to 8 bits, transparency entries to an alpha channel) and written
// through a temporary file beside the target that is renamed into place, so a failed run
// never leaves a partial output.
#pragma once

#include <string>

#include "tools/picture.h"

namespace quorvane_run {

// False with a one-line reason in *error when the file is missing, unreadable or not a PNG.
bool ReadPng(const std::string& path, Picture* picture, std::string* error);

// Writes `picture` to path: first into a temporary file in the same directory, then renamed.
bool WritePngInPlace(const std::string& path, const Picture& picture, std::string* error);

// True when both paths name the same existing file (also through links).
bool SameFile(const std::string& first, const std::string& second);

}  // namespace quorvane_run
