// Runs a call so that an access violation inside it ends the call, not the process: the
// guarded-footprint tests report a touch of a guard page as a failing case and go on with the
// next one.
//
// Linux: a SIGSEGV/SIGBUS handler that records the fault address and jumps back with
// siglongjmp. Windows (and Wine): a vectored exception handler that records the address and
// resumes the faulting thread in a landing routine that jumps back with __builtin_longjmp, so
// that the exception dispatch itself has ended normally before the jump.
#pragma once

#include <cstdint>

namespace testing_support {

struct TrappedFault {
    bool happened = false;
    uintptr_t address = 0;  // the byte whose access faulted
};

// Calls call(context) on this thread. Faults on other threads are not trapped.
TrappedFault CallTrappingFaults(void (*call)(void* context), void* context);

template <typename Call>
TrappedFault CallTrappingFaults(Call& call) {
    return CallTrappingFaults([](void* context) { (*static_cast<Call*>(context))(); }, &call);
}

}  // namespace testing_support
