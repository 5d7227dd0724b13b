#ifndef __BACKTRACE_H_
#define __BACKTRACE_H_

#include <cstddef>
#include <cstdint>

#include <boost/function.hpp>

// Exception codes of the crash reports, with the values the reports have always used.
#define EXCEPTION_DATATYPE_MISALIGNMENT    0x80000002u
#define EXCEPTION_BREAKPOINT               0x80000003u
#define EXCEPTION_SINGLE_STEP              0x80000004u
#define EXCEPTION_ACCESS_VIOLATION         0xC0000005u
#define EXCEPTION_IN_PAGE_ERROR            0xC0000006u
#define EXCEPTION_ILLEGAL_INSTRUCTION      0xC000001Du
#define EXCEPTION_NONCONTINUABLE_EXCEPTION 0xC0000025u
#define EXCEPTION_INVALID_DISPOSITION      0xC0000026u
#define EXCEPTION_ARRAY_BOUNDS_EXCEEDED    0xC000008Cu
#define EXCEPTION_FLT_DENORMAL_OPERAND     0xC000008Du
#define EXCEPTION_FLT_DIVIDE_BY_ZERO       0xC000008Eu
#define EXCEPTION_FLT_INEXACT_RESULT       0xC000008Fu
#define EXCEPTION_FLT_INVALID_OPERATION    0xC0000090u
#define EXCEPTION_FLT_OVERFLOW             0xC0000091u
#define EXCEPTION_FLT_STACK_CHECK          0xC0000092u
#define EXCEPTION_FLT_UNDERFLOW            0xC0000093u
#define EXCEPTION_INT_DIVIDE_BY_ZERO       0xC0000094u
#define EXCEPTION_INT_OVERFLOW             0xC0000095u
#define EXCEPTION_PRIV_INSTRUCTION         0xC0000096u
#define EXCEPTION_STACK_OVERFLOW           0xC00000FDu

// The crash being reported: the signal, the exception code it stands for and
// the address of the faulting instruction.
struct EXCEPTION_POINTERS {
	uint32_t ExceptionCode;
	void* ExceptionAddress;
	int signalNumber;
	int signalCode;
	void* faultAddress;
};

// A bounded text writer: the text stays terminated and what does not fit is cut.
struct output_buffer {
	char* buf;
	size_t sz;
	size_t ptr;
};

void output_init(output_buffer* ob, char* buf, size_t sz);
void output_print(output_buffer* ob, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Installs the crash handler (once) and stores the callback a crash calls after its trace is made.
void backtrace_register(boost::function<void()> exceptionFunction);
// Gives the crash signals back to the handlers in force before registration.
void backtrace_unregister();
// How long a crash report may take before the process is ended without it (10 s).
void backtrace_watchdog(unsigned int seconds);

// The exception code a crash signal stands for; 0 for a signal with none.
uint32_t SignalToExceptionCode(int signalNumber, int signalCode, void* faultAddress, void* stackPointer);
// The name of an exception code, "unknown" for a code without one.
const char* ExceptionCodeName(uint32_t code);

extern char* backtrace_output;
extern EXCEPTION_POINTERS* exceptionInfo;

static const size_t backtraceBufferSize = 16384;
static const int backtraceDepth = 128;

#endif
