#include "core/backtrace.h"

// libiberty's headers need to know that the C library declares basename.
#define HAVE_DECL_BASENAME 1
#define PACKAGE "velmora"
#define PACKAGE_VERSION PRODUCT_VERSION
#include <bfd.h>
#include <libiberty/demangle.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "core/const.h"
#include "core/tools.h"

char* backtrace_output = NULL;
EXCEPTION_POINTERS* exceptionInfo = NULL;

static boost::function<void()> _exceptionFunction;
static EXCEPTION_POINTERS exceptionRecord;

static const int crashSignals[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };
static const int crashSignalCount = sizeof(crashSignals) / sizeof(crashSignals[0]);
static struct sigaction g_prev[crashSignalCount];

// The handler runs on a stack of its own, so that a stack overflow can be reported;
// symbol lookup needs far more room than the system's minimum.
static const size_t altStackSize = 4 * 1024 * 1024;
static void* altStack = NULL;
static stack_t prevAltStack;

// The main program is opened by its real path: the name it was started with may be
// relative to a folder the process has left since.
static void* mainBase = NULL;
static char mainPath[4096];

// The thread whose report is being written; a second faulting thread waits for it.
static std::atomic<long> faultingThread(0);

// The report allocates and reads symbol files inside the signal handler: a fault in the
// allocator, or a lock held by the faulting code, can hang it. Whatever happens, the
// process ends this long after the fault, with the exit code of an unfinished report.
static std::atomic<unsigned int> reportSeconds(10);

static void report_expired(int) {
	static const char text[] = "The crash report did not finish in time\n";
	ssize_t written = write(STDERR_FILENO, text, sizeof(text) - 1);
	(void)written;
	_exit(1);
}

// Only calls that are safe in a signal handler: the alarm reaches whichever thread
// can take it, even when the faulting one is stuck.
static void start_report_watchdog() {
	struct sigaction action;
	memset(&action, 0, sizeof(action));
	action.sa_handler = &report_expired;
	sigemptyset(&action.sa_mask);
	action.sa_flags = SA_ONSTACK;
	sigaction(SIGALRM, &action, NULL);
	alarm(reportSeconds.load());
}

void backtrace_watchdog(unsigned int seconds) {
	reportSeconds = (seconds > 0 ? seconds : 1);
}

struct bfd_ctx {
	bfd* handle;
	asymbol** symbol;
};

struct bfd_set {
	char* name;
	bfd_ctx* bc;
	bfd_set* next;
};

struct find_info {
	asymbol** symbol;
	bfd_vma counter;
	const char* file;
	const char* func;
	unsigned line;
};

void output_init(output_buffer* ob, char* buf, size_t sz) {
	ob->buf = buf;
	ob->sz = sz;
	ob->ptr = 0;
	if (buf && sz > 0)
		buf[0] = '\0';
}

void output_print(output_buffer* ob, const char* format, ...) {
	if (!ob->buf || ob->ptr + 1 >= ob->sz)
		return;

	size_t room = ob->sz - ob->ptr;
	va_list args;
	va_start(args, format);
	int n = vsnprintf(ob->buf + ob->ptr, room, format, args);
	va_end(args);
	if (n < 0)
		return;
	ob->ptr += ((size_t)n < room ? (size_t)n : room - 1);
}

static void lookup_section(bfd* abfd, asection* sec, void* opaque) {
	find_info* data = (find_info*)opaque;
	if (data->func)
		return;
	if (!(bfd_section_flags(sec) & SEC_ALLOC))
		return;

	bfd_vma vma = bfd_section_vma(sec);
	if (data->counter < vma || vma + bfd_section_size(sec) <= data->counter)
		return;

	bfd_find_nearest_line(abfd, sec, data->symbol, data->counter - vma, &data->file, &data->func, &data->line);
}

static void find(bfd_ctx* b, bfd_vma offset, const char** file, const char** func, unsigned* line) {
	find_info data;
	data.symbol = b->symbol;
	data.counter = offset;
	data.file = NULL;
	data.func = NULL;
	data.line = 0;

	bfd_map_over_sections(b->handle, &lookup_section, &data);
	*file = data.file;
	*func = data.func;
	*line = data.line;
}

static int init_bfd_ctx(bfd_ctx* bc, const char* procname, output_buffer* ob) {
	bc->handle = NULL;
	bc->symbol = NULL;

	std::string name = CutDirectory(procname);
	bfd* b = bfd_openr(procname, NULL);
	if (!b) {
		output_print(ob, "Failed to open bfd from (%s)\n", name.c_str());
		return 1;
	}

	char** matching = NULL;
	bool ok = bfd_check_format(b, bfd_object) && bfd_check_format_matches(b, bfd_object, &matching) &&
		(bfd_get_file_flags(b) & HAS_SYMS);
	free(matching);
	if (!ok) {
		bfd_close(b);
		output_print(ob, "Failed to init bfd from (%s)\n", name.c_str());
		return 1;
	}

	void* symbol_table = NULL;
	unsigned dummy = 0;
	long count = bfd_read_minisymbols(b, FALSE, &symbol_table, &dummy);
	if (count == 0) {
		free(symbol_table);
		symbol_table = NULL;
		count = bfd_read_minisymbols(b, TRUE, &symbol_table, &dummy);
	}
	if (count < 0) {
		free(symbol_table);
		bfd_close(b);
		output_print(ob, "Failed to read symbols from (%s)\n", name.c_str());
		return 1;
	}

	bc->handle = b;
	bc->symbol = (asymbol**)symbol_table;
	return 0;
}

static void close_bfd_ctx(bfd_ctx* bc) {
	if (!bc)
		return;
	free(bc->symbol);
	if (bc->handle)
		bfd_close(bc->handle);
}

static bfd_ctx* get_bc(output_buffer* ob, bfd_set* set, const char* procname) {
	while (set->name) {
		if (strcmp(set->name, procname) == 0)
			return set->bc;
		set = set->next;
	}

	bfd_ctx bc;
	if (init_bfd_ctx(&bc, procname, ob))
		return NULL;

	set->next = (bfd_set*)calloc(1, sizeof(bfd_set));
	set->bc = (bfd_ctx*)malloc(sizeof(bfd_ctx));
	*set->bc = bc;
	set->name = strdup(procname);
	return set->bc;
}

static void release_set(bfd_set* set) {
	while (set) {
		bfd_set* temp = set->next;
		free(set->name);
		close_bfd_ctx(set->bc);
		free(set->bc);
		free(set);
		set = temp;
	}
}

static std::string Demangle(bfd* abfd, const char* name) {
	if (!name)
		return "";
	char* demangled = bfd_demangle(abfd, name, DMGL_PARAMS | DMGL_ANSI);
	if (!demangled)
		return name;
	std::string result = demangled;
	free(demangled);
	return result;
}

static void _backtrace(output_buffer* ob, bfd_set* set, int depth, uintptr_t faultPC) {
	// The trace starts at the faulting instruction; the frames above it are the
	// handler's own and the signal trampoline's.
	void* frames[backtraceDepth + 64];
	int count = ::backtrace(frames, backtraceDepth + 64);
	int first = count;
	for (int i = 0; i < count; i++) {
		if ((uintptr_t)frames[i] == faultPC) {
			first = i;
			break;
		}
	}
	if (first == count) {
		// The unwinder did not get through the signal frame: the faulting address alone.
		frames[0] = (void*)faultPC;
		first = 0;
		count = 1;
	}

	for (int i = first; i < count; i++) {
		if (--depth < 0)
			break;

		uintptr_t pc = (uintptr_t)frames[i];
		std::string module = "[unknown module]";
		bfd_ctx* bc = NULL;
		Dl_info info;
		bool known = (dladdr((void*)pc, &info) != 0 && info.dli_fname);
		if (known) {
			const char* path = (info.dli_fbase == mainBase && mainPath[0] ? mainPath : info.dli_fname);
			if (path[0]) {
				module = path;
				bc = get_bc(ob, set, path);
			}
		}

		const char* file = NULL;
		const char* func = NULL;
		unsigned line = 0;
		if (bc) {
			// Position-independent modules are linked at 0; return addresses point past
			// the call, so the line of the call is looked up one byte before.
			bfd_vma offset = pc;
			if (bfd_get_file_flags(bc->handle) & DYNAMIC)
				offset -= (uintptr_t)info.dli_fbase;
			if (i != first)
				offset--;
			find(bc, offset, &file, &func, &line);
		}

		std::string fileText;
		if (file)
			fileText = file;
		else if (known && info.dli_sname)
			fileText = Demangle(bc ? bc->handle : NULL, info.dli_sname);
		else
			fileText = "[unknown file]";

		if (func) {
			std::string function = Demangle(bc->handle, func);
			output_print(ob, "0x%lx : %s : %s (%d) : in function (%s) \n", (unsigned long)pc,
				CutDirectory(module).c_str(), CutDirectory(fileText).c_str(), (int)line, function.c_str());
		}
		else
			output_print(ob, "0x%lx : %s : %s \n", (unsigned long)pc, CutDirectory(module).c_str(), CutDirectory(fileText).c_str());
	}
}

uint32_t SignalToExceptionCode(int signalNumber, int signalCode, void* faultAddress, void* stackPointer) {
	switch (signalNumber) {
		case SIGSEGV: {
			// A fault close to the stack pointer is the stack running into its guard
			// page: the faulting store may lie anywhere in the new frame.
			uintptr_t addr = (uintptr_t)faultAddress;
			uintptr_t sp = (uintptr_t)stackPointer;
			const uintptr_t reach = 256 * 1024;
			if (sp && addr + reach >= sp && addr <= sp + reach)
				return EXCEPTION_STACK_OVERFLOW;
			return EXCEPTION_ACCESS_VIOLATION;
		}
		case SIGBUS:
			return (signalCode == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR);
		case SIGFPE:
			switch (signalCode) {
				case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
				case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
				case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
				case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
				case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
				case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
				case FPE_FLTINV: return EXCEPTION_FLT_INVALID_OPERATION;
				case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
				default: return EXCEPTION_FLT_INVALID_OPERATION;
			}
		case SIGILL:
			return (signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION);
		case SIGTRAP:
			return (signalCode == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT);
		default:
			return 0;
	}
}

const char* ExceptionCodeName(uint32_t code) {
	switch (code) {
		case EXCEPTION_DATATYPE_MISALIGNMENT: return "EXCEPTION_DATATYPE_MISALIGNMENT";
		case EXCEPTION_BREAKPOINT: return "EXCEPTION_BREAKPOINT";
		case EXCEPTION_SINGLE_STEP: return "EXCEPTION_SINGLE_STEP";
		case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
		case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR";
		case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
		case EXCEPTION_NONCONTINUABLE_EXCEPTION: return "EXCEPTION_NONCONTINUABLE_EXCEPTION";
		case EXCEPTION_INVALID_DISPOSITION: return "EXCEPTION_INVALID_DISPOSITION";
		case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
		case EXCEPTION_FLT_DENORMAL_OPERAND: return "EXCEPTION_FLT_DENORMAL_OPERAND";
		case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
		case EXCEPTION_FLT_INEXACT_RESULT: return "EXCEPTION_FLT_INEXACT_RESULT";
		case EXCEPTION_FLT_INVALID_OPERATION: return "EXCEPTION_FLT_INVALID_OPERATION";
		case EXCEPTION_FLT_OVERFLOW: return "EXCEPTION_FLT_OVERFLOW";
		case EXCEPTION_FLT_STACK_CHECK: return "EXCEPTION_FLT_STACK_CHECK";
		case EXCEPTION_FLT_UNDERFLOW: return "EXCEPTION_FLT_UNDERFLOW";
		case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
		case EXCEPTION_INT_OVERFLOW: return "EXCEPTION_INT_OVERFLOW";
		case EXCEPTION_PRIV_INSTRUCTION: return "EXCEPTION_PRIV_INSTRUCTION";
		case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW";
		default: return "unknown";
	}
}

static void exception_filter(int signalNumber, siginfo_t* info, void* context) {
	long self = (long)syscall(SYS_gettid);
	long expected = 0;
	if (!faultingThread.compare_exchange_strong(expected, self)) {
		if (expected == self) {
			// The report itself faulted: what was written so far is all there is.
			static const char text[] = "Fault while writing the crash report\n";
			ssize_t written = write(STDERR_FILENO, text, sizeof(text) - 1);
			(void)written;
			_exit(1);
		}
		// Another thread is reporting its crash and ends the process when done.
		for (;;)
			pause();
	}
	start_report_watchdog();

	ucontext_t* uc = (ucontext_t*)context;
	uintptr_t pc = 0;
	uintptr_t sp = 0;
#if defined(__x86_64__)
	pc = (uintptr_t)uc->uc_mcontext.gregs[REG_RIP];
	sp = (uintptr_t)uc->uc_mcontext.gregs[REG_RSP];
#elif defined(__aarch64__)
	pc = (uintptr_t)uc->uc_mcontext.pc;
	sp = (uintptr_t)uc->uc_mcontext.sp;
#else
	(void)uc;
#endif

	static char fallback[backtraceBufferSize];
	output_buffer ob;
	output_init(&ob, backtrace_output ? backtrace_output : fallback, backtraceBufferSize);

	if (bfd_init() != BFD_INIT_MAGIC)
		output_print(&ob, "Failed to init symbol context\n");
	else {
		bfd_set* set = (bfd_set*)calloc(1, sizeof(bfd_set));
		_backtrace(&ob, set, backtraceDepth, pc);
		release_set(set);
	}

	size_t length = strlen(ob.buf);
	for (size_t done = 0; done < length; ) {
		ssize_t n = write(STDERR_FILENO, ob.buf + done, length - done);
		if (n <= 0)
			break;
		done += (size_t)n;
	}

	exceptionRecord.signalNumber = signalNumber;
	exceptionRecord.signalCode = (info ? info->si_code : 0);
	exceptionRecord.faultAddress = (info ? info->si_addr : NULL);
	exceptionRecord.ExceptionAddress = (void*)pc;
	exceptionRecord.ExceptionCode = SignalToExceptionCode(signalNumber, exceptionRecord.signalCode, exceptionRecord.faultAddress, (void*)sp);
	exceptionInfo = &exceptionRecord;

	if (_exceptionFunction)
		_exceptionFunction();

	_exit(1);
}

void backtrace_register(boost::function<void()> exceptionFunction) {
	_exceptionFunction = exceptionFunction;
	if (backtrace_output)
		return;

	backtrace_output = (char*)calloc(backtraceBufferSize, 1);

	// The unwinder is loaded on its first use; that must not happen inside the handler.
	void* warmUp[2];
	::backtrace(warmUp, 2);

	Dl_info self;
	if (dladdr((void*)&backtrace_register, &self))
		mainBase = self.dli_fbase;
	ssize_t n = readlink("/proc/self/exe", mainPath, sizeof(mainPath) - 1);
	mainPath[n > 0 ? n : 0] = '\0';

	if (!altStack) {
		void* mem = mmap(NULL, altStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		altStack = (mem == MAP_FAILED ? NULL : mem);
	}
	if (altStack) {
		stack_t ss;
		ss.ss_sp = altStack;
		ss.ss_size = altStackSize;
		ss.ss_flags = 0;
		sigaltstack(&ss, &prevAltStack);
	}

	struct sigaction action;
	memset(&action, 0, sizeof(action));
	action.sa_sigaction = &exception_filter;
	sigemptyset(&action.sa_mask);
	// SA_NODEFER lets a fault inside the report reach the handler, which then gives up.
	action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
	for (int i = 0; i < crashSignalCount; i++)
		sigaction(crashSignals[i], &action, &g_prev[i]);
}

void backtrace_unregister() {
	if (!backtrace_output)
		return;

	for (int i = 0; i < crashSignalCount; i++)
		sigaction(crashSignals[i], &g_prev[i], NULL);
	if (altStack)
		sigaltstack(&prevAltStack, NULL);

	free(backtrace_output);
	backtrace_output = NULL;
}
