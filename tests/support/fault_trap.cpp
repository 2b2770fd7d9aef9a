#include "tests/support/fault_trap.h"

#include <cstdlib>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csetjmp>
#include <csignal>
#endif

namespace testing_support {

#if defined(_WIN32)

namespace {

// __builtin_setjmp's buffer: frame pointer, resume address, stack pointer and two spare words.
struct JumpBuffer {
    void* words[5];
};

thread_local JumpBuffer* t_jumpBack = nullptr;
thread_local uintptr_t t_faultAddress = 0;

[[noreturn]] void LandAfterFault() { __builtin_longjmp(t_jumpBack->words, 1); }

LONG CALLBACK OnException(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || t_jumpBack == nullptr)
        return EXCEPTION_CONTINUE_SEARCH;
    t_faultAddress = uintptr_t(record->ExceptionInformation[1]);
    // Resume in the landing routine on a stack below the faulting frame, aligned as at a
    // routine's entry (16 bytes, less the return address).
    CONTEXT* context = exception->ContextRecord;
    context->Rsp = ((context->Rsp - 512) & ~DWORD64(15)) - 8;
    context->Rip = DWORD64(reinterpret_cast<uintptr_t>(&LandAfterFault));
    return EXCEPTION_CONTINUE_EXECUTION;
}

void InstallHandlerOnce() {
    static std::once_flag once;
    std::call_once(once, [] { AddVectoredExceptionHandler(1, &OnException); });
}

}  // namespace

// Kept out of line: __builtin_setjmp must be in the frame that the jump returns to.
__attribute__((noinline)) TrappedFault CallTrappingFaults(void (*call)(void*), void* context) {
    InstallHandlerOnce();
    JumpBuffer buffer;
    TrappedFault fault;
    t_faultAddress = 0;
    if (__builtin_setjmp(buffer.words) == 0) {
        t_jumpBack = &buffer;
        call(context);
    } else {
        fault.happened = true;
        fault.address = t_faultAddress;
    }
    t_jumpBack = nullptr;
    return fault;
}

#else

namespace {

thread_local sigjmp_buf* t_jumpBack = nullptr;
thread_local uintptr_t t_faultAddress = 0;
struct sigaction g_previousSegv, g_previousBus;

void OnFault(int signal, siginfo_t* info, void* /*ucontext*/) {
    if (t_jumpBack != nullptr) {
        t_faultAddress = reinterpret_cast<uintptr_t>(info->si_addr);
        siglongjmp(*t_jumpBack, 1);
    }
    // Not inside a trapped call: let the previous handler (or the default) take the fault.
    sigaction(signal, signal == SIGBUS ? &g_previousBus : &g_previousSegv, nullptr);
}

void InstallHandlerOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action = {};
        action.sa_sigaction = &OnFault;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, &g_previousSegv);
        sigaction(SIGBUS, &action, &g_previousBus);
    });
}

}  // namespace

TrappedFault CallTrappingFaults(void (*call)(void*), void* context) {
    InstallHandlerOnce();
    sigjmp_buf buffer;
    TrappedFault fault;
    t_faultAddress = 0;
    if (sigsetjmp(buffer, 1) == 0) {
        t_jumpBack = &buffer;
        call(context);
    } else {
        fault.happened = true;
        fault.address = t_faultAddress;
    }
    t_jumpBack = nullptr;
    return fault;
}

#endif

}  // namespace testing_support
