// The structured exception guard on 32-bit Windows: a handler record of its own on the thread's
// exception chain (fs:[0]), as a __try/__except block with a filter that handles everything puts
// there. The handler records the exception code and jumps back to the guard, abandoning the
// guarded call where it stood; the guard then takes its record off the chain again, together
// with any records that the abandoned frames had left above it.
#include <windows.h>

#include <exception>

#include "platform/seh/structured_exceptions.h"

#if !defined(__i386__)
#error "the exception chain at fs:[0] exists on 32-bit x86 only"
#endif

namespace {

// The record layout the system walks: the link to the next record, then the handler. The rest is
// the guard's own.
struct GuardRecord {
    GuardRecord* next;
    void* handler;
    void* resume[5];  // __builtin_setjmp state
    DWORD exceptionCode;
};

GuardRecord* chainHead() {
    GuardRecord* head;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void setChainHead(GuardRecord* head) {
    __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

extern "C" EXCEPTION_DISPOSITION __cdecl guardHandler(EXCEPTION_RECORD* exception,
                                                      void* establisherFrame, CONTEXT*, void*) {
    // During an unwind the system only tells each record that its frame goes away.
    if (exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    auto* record = static_cast<GuardRecord*>(establisherFrame);
    record->exceptionCode = exception->ExceptionCode;
    __builtin_longjmp(record->resume, 1);
}

// A C++ exception leaving the body counts as a fault too, with the code a throw carries.
void callBody(void (*body)(void*), void* context, DWORD* cplusplusCode) {
    try {
        body(context);
    } catch (...) {
        *cplusplusCode = EXCEPTION_CPLUSPLUS;
    }
}

}  // namespace

extern "C" BOOL WINAPI SehTryExcept(void (*body)(void* context), void* context,
                                    DWORD* exceptionCode) {
    volatile GuardRecord record;
    GuardRecord* guard = const_cast<GuardRecord*>(&record);
    guard->handler = reinterpret_cast<void*>(guardHandler);
    guard->next = chainHead();
    guard->exceptionCode = 0;
    DWORD cplusplusCode = 0;
    if (__builtin_setjmp(guard->resume) == 0) {
        setChainHead(guard);
        callBody(body, context, &cplusplusCode);
        setChainHead(guard->next);
        if (cplusplusCode == 0) return TRUE;
        if (exceptionCode != nullptr) *exceptionCode = cplusplusCode;
        return FALSE;
    }
    setChainHead(guard->next);
    if (exceptionCode != nullptr) *exceptionCode = guard->exceptionCode;
    return FALSE;
}
