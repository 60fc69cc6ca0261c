// SHA-256 of a byte string, as lowercase hexadecimal text: the digest the conformance vectors
// state for each result file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace convert::test {

[[nodiscard]] std::string sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace convert::test
