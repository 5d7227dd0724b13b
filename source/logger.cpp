#include "logger.h"

// Not built yet.
void Logger::OpenSession() { }

// Not built yet.
void Logger::CloseSession() { }

// Not built yet.
void Logger::AddLog(std::string, std::string, LoggingLevel, NetworkMessage*) { }

// Not built yet.
void Logger::AddPacketType(unsigned short) { }

// Not built yet.
void Logger::AddFunction(unsigned int, bool) { }

// Not built yet.
void Logger::SetLoggingLevel(LoggingLevel) { }
