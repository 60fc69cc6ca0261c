// Shared by the fuzz targets: a private working directory for the process, and files in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace convert::fuzz {

// Enters a fresh temporary directory on first use and stays there for the process.
void enterWorkDir();

// Writes the bytes to `name` in the working directory.
void writeInput(const char* name, std::span<const std::uint8_t> bytes);

// Removes every file in the working directory.
void clearWorkDir();

}  // namespace convert::fuzz
