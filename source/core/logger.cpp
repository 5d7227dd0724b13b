/*
 * Keeps one log file per session and turns an error into the end of the process while a game
 * exists. A line passes the level gate in AddLog, gets its time and label, and for warnings and
 * errors the recent packets and functions. Errors add the player, packet, exception, stack and
 * memory sections, and with a game present go on to fatalHandler or FatalPath. The open file, its
 * name, the level and the function list are shared under lockLogger. OpenSession must have
 * succeeded first, as lines are dropped while no file is open.
 */
#include "core/logger.h"

#include <csignal>
#include <cstring>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "core/allocator.h"
#include "core/backtrace.h"
#include "platform/messagebox.h"
#include "core/realtime.h"
#include "core/tools.h"

LoggingLevel Logger::level = LOG_INFO;
FunctionBacktrace Logger::functionBacktrace;
PacketBacktrace Logger::packetBacktrace;
std::string Logger::sessionName;
FILE* Logger::session = NULL;
// Must be recursive: OpenSession, CloseSession and SetLoggingLevel hold it while they call AddLog,
// which takes it again.
MUTEX Logger::lockLogger;

// Hooks may stay empty, and calling an empty std::function throws, so each is tested before its
// call. They are read without a lock, so install them before other threads log.
std::function<bool()> Logger::gameExists;
std::function<bool(std::string&, int32_t&, int32_t&, uint8_t&)> Logger::playerInfo;
std::function<bool(NetworkMessage*, PacketView&)> Logger::readMessage;
std::function<void(std::string)> Logger::saveErrorLog;
std::function<void()> Logger::closeConnection;
std::function<void()> Logger::setGameIdle;
std::function<void()> Logger::postQuit;
std::function<void(std::string, std::string)> Logger::fatalHandler;

// Inserts the margin after every line break of the text.
static std::string Indent(const std::string& text, const std::string& margin) {
	// A break at the very end gets the margin too: "\na\n" with margin "--" becomes "\n--a\n--".
	std::string result;
	for (size_t i = 0; i < text.length(); i++) {
		result += text[i];
		if (text[i] == '\n')
			result += margin;
	}
	return result;
}

static std::string TimeOfDay(time_lt ms, const char* separator) {
	return time2str((time_t)(ms / 1000), false, false, false, true, true, true, separator);
}

void Logger::OpenSession() {
	LOCKCLASS lockClass(lockLogger);

	if (session) {
		fclose(session);
		session = NULL;
	}

	// A fresh working tree has no "logs" folder yet.
	mkdir("logs", 0777);

	time_lt now = RealTime::getTime();
	time_t seconds = (time_t)(now / 1000);
	// The remainder has at most three digits, so the padding count below cannot wrap; 7 ms gives
	// "7" and three zeros, "0007".
	std::string ms = value2str(now % 1000);
	sessionName = "session" + time2str(seconds, true, true, true, false, false, false, "") + "_" +
		TimeOfDay(now, "-") + "_" + std::string(4 - ms.length(), '0') + ms + ".log";

	// If the open fails, session is NULL and AddLog drops its lines without an error.
	session = fopen(GetSessionPath().c_str(), "wb");

	AddLog("Logger::OpenSession()", "Session has been started.", LOG_INFO);

	backtrace_register([]() {
		AddLog("ExceptionFilter()", "Unhandled exception occured!", LOG_ERROR);
	});
}

void Logger::CloseSession() {
	LOCKCLASS lockClass(lockLogger);

	// Logged before the close, because AddLog writes only to an open session.
	AddLog("Logger::CloseSession()", "Session has been closed.", LOG_INFO);
	if (session) {
		fclose(session);
		session = NULL;
	}
	backtrace_unregister();
}

std::string Logger::GetSessionPath() {
	LOCKCLASS lockClass(lockLogger);
	return "logs/" + sessionName;
}

// readPos counts from startPos, not from the buffer's start. With startPos 4, buffSize 3, capacity
// 6 and readPos 1, it prints bytes 4 and 5, marks byte 5 and stops at 6.
std::string Logger::PrintPacket(const PacketView& view) {
	std::string text;
	if (!view.buffer)
		return text;

	for (uint32_t i = 0; i < view.buffSize; i++) {
		// A message that claims more bytes than its buffer holds is cut at the buffer's end.
		uint64_t index = (uint64_t)view.startPos + i;
		// The 64-bit sum keeps a large startPos from wrapping round to a small index that would
		// pass this test.
		if (index >= view.capacity)
			break;

		std::string byte = value2str(view.buffer[index], true);
		if (i != 0)
			text += ", ";
		text += (i == view.readPos ? "<" + byte + ">" : byte);
	}
	return text;
}

void Logger::AddLog(std::string function, std::string comment, LoggingLevel level, NetworkMessage* msg) {
	// A first look at the gate: the sections that read other modules are gathered
	// before the log's lock is taken, and only when the line will be written.
	{
		LOCKCLASS lockClass(lockLogger);
		if (level < Logger::level || !session)
			return;
	}

	// Asked once and used twice: for the player section and for the fatal decision at the end.
	bool game = (level == LOG_ERROR && gameExists && gameExists());
	std::string errorSections;
	std::string memoryDump;
	if (level == LOG_ERROR) {
		std::string name;
		int32_t x = 0, y = 0;
		uint8_t z = 0;
		if (game && playerInfo && playerInfo(name, x, y, z)) {
			errorSections += "\n\tPlayer:\n\t\tName: " + name + "\n\t\tPosition: " +
				value2str(x) + "\\" + value2str(y) + "\\" + value2str(z);
		}

		// Left unset here; its fields are read only after readMessage has filled it and returned
		// true.
		PacketView view;
		if (msg && readMessage && readMessage(msg, view))
			errorSections += "\n\tPacket:\n" + PrintPacket(view);

		if (exceptionInfo)
			memoryDump = "\n\tMemory dump: " + PrintMemoryDump("\t\t");
	}

	{
		LOCKCLASS lockClass(lockLogger);
		// Checked again, since another thread may have closed the session or changed the level
		// while the lock was free.
		if (level < Logger::level || !session)
			return;

		std::string line;
		// The break goes before each line but the first, so the file does not end in one.
		if (ftell(session) != 0)
			line += "\n";
		line += TimeOfDay(RealTime::getTime(), ":");
		line += std::string(" <") + (level == LOG_INFO ? "INFO" : level == LOG_WARNING ? "WARNING" : "ERROR") + ">";
		line += " [" + function + "] " + comment;

		if (level == LOG_WARNING || level == LOG_ERROR) {
			std::vector<uint16_t> packets = packetBacktrace.Last();
			if (!packets.empty()) {
				line += "\n\tLast Packets: ";
				char hex[16];
				for (size_t i = 0; i < packets.size(); i++) {
					snprintf(hex, sizeof(hex), "%X", (unsigned int)packets[i]);
					line += (i == 0 ? "" : ", ") + std::string(hex);
				}
			}
			// Newest first, as AddFunction pushes to the front, while the packets above run oldest
			// first.
			if (!functionBacktrace.empty()) {
				line += "\n\tLast Functions: ";
				for (FunctionBacktrace::iterator it = functionBacktrace.begin(); it != functionBacktrace.end(); it++) {
					std::ostringstream ss;
					ss << "[" << it->first << "]" << it->second;
					line += (it == functionBacktrace.begin() ? "" : ", ") + ss.str();
				}
			}
		}
		line += errorSections;
		if (level == LOG_ERROR) {
			// Read under the lock: closing the session frees the trace buffer under it too.
			if (exceptionInfo)
				line += "\n\tException info: " + PrintExceptionInfo("\t\t");
			if (backtrace_output)
				line += "\n\tStack trace: " + PrintStack("\t\t");
			line += memoryDump;
		}

		fwrite(line.c_str(), 1, strlen(line.c_str()), session);
		// Flushed per line: FatalPath has the file copied while it is still open, and a crash
		// would lose buffered text.
		fflush(session);
	}

	// Runs after this call's lock is released, so other threads can still log during the hooks and
	// the message box.
	if (game) {
		if (fatalHandler)
			fatalHandler(function, comment);
		else
			FatalPath(function, comment);
	}
}

void Logger::FatalPath(std::string function, std::string comment) {
	// The crash marker and the log's copy for the next start's report: the controller
	// writes them, as it alone knows the character, the server and what is secret.
	std::string path = GetSessionPath();
	if (saveErrorLog)
		saveErrorLog(path);

	std::string text = "Debug Assertion!\n    " + function + "\n    " + comment + "\n" +
		"See error.log file to get more informations.\n\n";
	if (exceptionInfo)
		text += "Exception info: " + PrintExceptionInfo("    ") + "\n";
	MessageBoxA(NULL, text.c_str(), "Error", MB_OK | MB_ICONERROR);

	if (closeConnection)
		closeConnection();
	if (setGameIdle)
		setGameIdle();
	if (postQuit)
		postQuit();

	// The log is complete and closed; _exit keeps static destructors from racing
	// the threads that still run.
	{
		// A thread that logs after this finds session NULL in AddLog and returns.
		LOCKCLASS lockClass(lockLogger);
		if (session) {
			fclose(session);
			session = NULL;
		}
	}
	_exit(1);
}

void Logger::AddPacketType(unsigned short type) {
	packetBacktrace.push_back(type);
}

void Logger::AddFunction(unsigned int func, bool remember) {
	if (!remember)
		return;

	LOCKCLASS lockClass(lockLogger);
	// The thread id is kept because all threads share this list; the 33rd entry pushes out the
	// oldest.
	functionBacktrace.push_front(std::make_pair(boost::this_thread::get_id(), (uint32_t)func));
	if (functionBacktrace.size() > 32)
		functionBacktrace.pop_back();
}

void Logger::SetLoggingLevel(LoggingLevel level) {
	LOCKCLASS lockClass(lockLogger);
	// Logged before the change, so the old level decides whether this line is written.
	AddLog("Logger::SetLoggingLevel()", "LoggingLevel has been changed.", LOG_INFO);
	Logger::level = level;
}

void Logger::AbortFunction(int sigNum) {
	std::string comment;
	switch (sigNum) {
		case SIGILL: comment = "SIGNAL EXECUTING MALFORMED INSTRUCTION"; break;
		case SIGFPE: comment = "SIGNAL ILLEGAL FLOATING POINT INSTRUCTION"; break;
		case SIGSEGV: comment = "SIGNAL ILLEGAL MEMORY ACCESS"; break;
		case SIGABRT: comment = "SIGNAL ABORT"; break;
		// Other signals are logged with an empty comment.
		default: break;
	}
	AddLog("AbortFunction", comment, LOG_ERROR);
}


std::string PrintExceptionInfo(std::string margin) {
	if (!exceptionInfo)
		return "";
	return Indent("\nException code: " + std::string(ExceptionCodeName(exceptionInfo->ExceptionCode)) +
		"\nException address: 0x" + value2str((int64_t)(uintptr_t)exceptionInfo->ExceptionAddress, true) + "\n", margin);
}

// Takes no lock itself; AddLog calls it with lockLogger held so that the trace buffer stays valid.
std::string PrintStack(std::string margin) {
	if (!backtrace_output)
		return "none";
	return Indent("\n" + std::string(backtrace_output), margin);
}

std::string PrintMemoryDump(std::string margin) {
	return Indent("\n" + Allocator::MemoryDump(), margin);
}
