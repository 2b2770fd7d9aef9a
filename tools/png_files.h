// PNG files alone, for the callers that need no other format (the tool's own tests among them).
// A picture is read with its exact sample values: palette and low bit depths expanded to 8 bits,
// transparency entries to an alpha channel.
#pragma once

#include <string>

#include "tools/picture.h"
#include "tools/picture_files.h"

namespace quorvane_run {

// False with a one-line reason in *error when the file is missing, unreadable or not a PNG.
bool ReadPng(const std::string& path, Picture* picture, std::string* error);

// Writes an 8- or 16-bit `picture` to path as PNG, through a temporary file renamed into place.
bool WritePngInPlace(const std::string& path, const Picture& picture, std::string* error);

}  // namespace quorvane_run
