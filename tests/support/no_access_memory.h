// Memory that faults on any access: a routine that is to read and write nothing can be handed
// addresses inside it.
#pragma once

#include <cstddef>

namespace testing_support {

// The middle of a 1 MiB region with no access rights, allocated once per process.
void* NoAccessMemory();

}  // namespace testing_support
