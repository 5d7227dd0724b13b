/*
 * Declares a logger whose entry points are static, so callers need no object; a log entry can
 * carry a network message or go without one.
 */
#ifndef __LOGGER_H_
#define __LOGGER_H_

#include <cstdint>
#include <cstdio>
#include <list>
#include <string>
#include <utility>

#include "const.h"

class NetworkMessage;

class Logger {
public:
	static void OpenSession();
	static void CloseSession();

	static void AddLog(std::string function, std::string comment, LoggingLevel level, NetworkMessage* msg = NULL);
	static void AddPacketType(unsigned short type);
	static void AddFunction(unsigned int func, bool remember);
	static void SetLoggingLevel(LoggingLevel level);
};

#endif
