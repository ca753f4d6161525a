#pragma once
// The table of a program's resources on systems whose executables have no
// resource section: the source that kettlor_add_resources() generates calls
// Register() for each file before main() runs.

#include <cstddef>
#include <string_view>

namespace Platform::Resource {

/// Adds one resource to the table. `bytes` must stay valid for the
/// process. A second registration of the same type and id replaces the
/// first.
void Register(std::string_view type, int id, const void* bytes, std::size_t size);

}  // namespace Platform::Resource
