#ifndef __LOGGER_H_
#define __LOGGER_H_

#include <cstdint>
#include <cstdio>
#include <atomic>
#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include <boost/thread/thread.hpp>

#include "core/const.h"

class NetworkMessage;

typedef std::list<std::pair<boost::thread::id, uint32_t> > FunctionBacktrace;

// The types of the last packets read, for the warnings' list. A frame records one
// type per packet, dozens a frame, so recording takes no lock: a slot is claimed
// with one atomic step and written, and a reader takes the types as they stand.
class PacketBacktrace {
public:
	static const size_t kept = 16;

	void push_back(uint16_t type) {
		uint32_t n = count.fetch_add(1, std::memory_order_relaxed);
		types[n % kept].store(type, std::memory_order_relaxed);
	}
	void clear() { count.store(0, std::memory_order_relaxed); }
	// The last types recorded (at most the kept number), the oldest first.
	std::vector<uint16_t> Last() const {
		uint32_t n = count.load(std::memory_order_relaxed);
		uint32_t first = (n > kept ? n - (uint32_t)kept : 0);
		std::vector<uint16_t> last;
		last.reserve(n - first);
		for (uint32_t i = first; i != n; i++)
			last.push_back(types[i % kept].load(std::memory_order_relaxed));
		return last;
	}

private:
	std::atomic<uint32_t> count{ 0 };
	std::atomic<uint16_t> types[kept] = {};
};

// The bytes of a network message as the packet section of an error line reads them.
struct PacketView {
	const unsigned char* buffer;
	uint32_t capacity;
	uint32_t startPos;
	uint32_t buffSize;
	uint32_t readPos;
};

class Logger {
public:
	static LoggingLevel level;
	static FunctionBacktrace functionBacktrace;
	static PacketBacktrace packetBacktrace;
	static std::string sessionName;
	static FILE* session;
	static MUTEX lockLogger;

	// What the log needs of the layers above it: whether the game exists, the player's
	// name and place, the bytes of a network message, and the fatal path's steps (the
	// crash marker with the log's copy, closing the connection, the idle state, the
	// quit). The controller and the network module install them; until then there is no
	// game, no player and no message to read, and a fatal error leaves no marker.
	static std::function<bool()> gameExists;
	static std::function<bool(std::string& name, int32_t& x, int32_t& y, uint8_t& z)> playerInfo;
	static std::function<bool(NetworkMessage* msg, PacketView& view)> readMessage;
	static std::function<void(std::string filename)> saveErrorLog;
	static std::function<void()> closeConnection;
	static std::function<void()> setGameIdle;
	static std::function<void()> postQuit;

	// Runs in place of the whole fatal path when set: tests see that an error was
	// fatal without the process ending.
	static std::function<void(std::string function, std::string comment)> fatalHandler;

public:
	static void OpenSession();
	static void CloseSession();

	static void AddLog(std::string function, std::string comment, LoggingLevel level, NetworkMessage* msg = NULL);
	static void AddPacketType(unsigned short type);
	static void AddFunction(unsigned int func, bool remember);
	static void SetLoggingLevel(LoggingLevel level);

	static void AbortFunction(int sigNum);

	// The path of the session file, "logs/" and its name.
	static std::string GetSessionPath();
	// The packet section's list of bytes, the next one to read marked.
	static std::string PrintPacket(const PacketView& view);

private:
	static void FatalPath(std::string function, std::string comment);
};

std::string PrintExceptionInfo(std::string margin);
std::string PrintStack(std::string margin);
std::string PrintMemoryDump(std::string margin);

#endif
