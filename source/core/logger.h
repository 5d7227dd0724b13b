#ifndef __LOGGER_H_
#define __LOGGER_H_

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <list>
#include <string>
#include <utility>

#include <boost/thread/thread.hpp>

#include "core/const.h"

class NetworkMessage;

typedef std::list<std::pair<boost::thread::id, uint32_t> > FunctionBacktrace;
typedef std::deque<uint16_t> PacketBacktrace;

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
