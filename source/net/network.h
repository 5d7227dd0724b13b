#ifndef __NETWORK_H_
#define __NETWORK_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include <boost/asio.hpp>

#include "core/const.h"
#include "core/le_read.h"

class RSA;

// One TCP connection on the I/O service that every client shares.
class Client {
public:
	// Never destroyed: a client that outlives the program's statics still finds it.
	static boost::asio::io_service& io_service;

private:
	boost::asio::ip::tcp::socket socket;
	boost::asio::deadline_timer deadline;

	std::atomic<bool> connected;
	std::atomic<bool> connectionProcess;

	// Completion handlers still queued for this client; the destructor waits for
	// them, since they hold its address.
	std::atomic<int> pendingHandlers;

	// Closing and starting a connection change the socket's registration with the I/O service,
	// which must not happen on two threads at once (the receive loop and the main thread may both
	// close); reads and writes are not held by it.
	std::mutex lockSocket;
	// Counts the closes asked for: a connect that sees it change while it waits for its name
	// lookup was closed meanwhile and gives up. Changed under lockSocket.
	std::atomic<unsigned int> closes;
	// Set for good by Disable: every later connect fails at once.
	std::atomic<bool> disabled;
	// Reads and writes under way on the socket's descriptor. A close only shuts the socket down
	// while there are any (that wakes them); the last one to leave closes it, so that the
	// descriptor is never closed, or reused, under a read of another thread. Under lockSocket.
	int ioUsers;
	bool closeWhenIdle;

	static std::atomic<int> clients;
	// Tells a network thread whether it is still the current one.
	static std::atomic<unsigned int> threadGeneration;

public:
	Client();
	~Client();

	Client(const Client&) = delete;
	Client& operator=(const Client&) = delete;

	bool Connect(const char* host, const char* port);
	bool Connected();

	unsigned int syncRead(char* msg, unsigned int size, bool resetOnError = true);
	// As above, but gives up after timeoutMs milliseconds without the whole count, or as soon
	// as the connection is closed from another thread; returns the bytes read so far.
	unsigned int syncReadFor(char* msg, unsigned int size, int timeoutMs, bool resetOnError = true);
	unsigned int syncWrite(const char* msg, unsigned int size, bool resetOnError = true);

	void doClose();
	// Closes the connection and refuses every connect from now on: the owner is going, and a
	// connect another thread is about to start must not begin.
	void Disable();

	bool checkError(const boost::system::error_code& error);

	void onConnect(const boost::system::error_code& error);
	void onTimeout(const boost::system::error_code& error);

	static void RUN_THREAD(unsigned int generation);

	// The name lookup of Connect, on a thread of its own so that a close can abandon it; tests
	// put a slow one in its place.
	typedef std::function<boost::asio::ip::tcp::resolver::results_type(const std::string& host,
		const std::string& port, boost::system::error_code& error)> LookupFunction;
	static LookupFunction lookup;
	// The longest a lookup may take, in milliseconds.
	static std::atomic<int> lookupTimeout;

	// The number of live clients.
	static int GetClients();

	// Points where a test may hold a thread, to force one order of a close against the steps of
	// a connect: the answer to a connect about to be recorded, and a close asked for (its lock
	// not yet taken).
	enum Step { STEP_CONNECT_ANSWERED, STEP_CLOSE_ASKED };
	typedef void (*StepHook)(Client* client, Step step);
	static std::atomic<StepHook> stepHook;

private:
	void AtStep(Step step);
	// The socket's close, lockSocket held.
	void CloseLocked();
	// The socket's descriptor for one read or write, counted as in use; -1 when it is closed.
	int BeginIO();
	void EndIO();
	// Ends one read or write: gives the descriptor back and, when the transfer failed on a
	// live connection and the caller asked for it, closes the connection and answers 0.
	unsigned int FinishIO(unsigned int done, bool failed, bool resetOnError);
	// A blocking read or write of size bytes (nothing unless given): io moves what it can
	// from the offset at, and a call that would block waits for the descriptor (events).
	unsigned int Transfer(bool given, unsigned int size, short events, bool resetOnError,
		const std::function<ssize_t(int fd, unsigned int at)>& io);
};

// One game message: the bytes of a packet with room in front for the frame's headers.
class NetworkMessage {
public:
	static const uint32_t bufferSize = 65536;
	// The largest outer length the 2-byte length field can announce.
	static const uint32_t maxFrameSize = 65534;

private:
	uint16_t version;
	unsigned char buffer[bufferSize];
	uint32_t buffSize;
	uint32_t readPos;
	uint32_t startPos;

	RSA* rsa;
	uint32_t XTEAkey[4];
	bool cryptoEnable;

	// Set by a read or write that did not fit; the receive loop drops the connection on it.
	bool corrupt;

public:
	NetworkMessage();
	NetworkMessage(uint16_t version);
	NetworkMessage(uint16_t version, const uint32_t* key);

	void Reset();
	NetworkMessage* Clone(uint32_t size);

	void SetRSA(RSA* rsa);
	void SetCrypto(bool state, const uint32_t* key);

	void AddU8(uint8_t data);
	void AddU16(uint16_t data);
	void AddU32(uint32_t data);
	void AddU64(uint32_t data);
	void AddString(const std::string& data);

	void AddHeaderU16(uint16_t data);
	void AddHeaderU32(uint32_t data);

	// The reads of a map description come by the thousand: the common case is
	// inline, a read past the end goes out to be logged.
	uint8_t GetU8() {
		if (!CanRead(1))
			return (uint8_t)ReadPastEnd("NetworkMessage::GetU8()");
		uint8_t value = buffer[startPos + readPos];
		readPos += 1;
		return value;
	}
	uint16_t GetU16() {
		if (!CanRead(2))
			return (uint16_t)ReadPastEnd("NetworkMessage::GetU16()");
		const unsigned char* p = buffer + startPos + readPos;
		readPos += 2;
		return ReadLE16(p);
	}
	uint32_t GetU32() {
		if (!CanRead(4))
			return ReadPastEnd("NetworkMessage::GetU32()");
		const unsigned char* p = buffer + startPos + readPos;
		readPos += 4;
		return ReadLE32(p);
	}
	uint32_t GetU64();
	std::string GetString();
	void Skip(uint16_t size) {
		if (!CanRead(size)) {
			ReadPastEnd("NetworkMessage::Skip()");
			return;
		}
		readPos += size;
	}

	uint32_t GetReadPos() { return readPos; }
	uint32_t GetSize() { return buffSize; }
	bool EndOfPacket();

	uint16_t GetVersion();
	// The meaningful bytes, from the first one on.
	const unsigned char* GetBuffer() { return buffer + startPos; }
	// True once a read, a write or a frame did not fit; stays set until Reset().
	bool IsCorrupt();

	static uint32_t adlerChecksum(const unsigned char* data, int len);

	bool XTEA_encrypt();
	bool XTEA_decrypt();
	bool RSA_encrypt(int pos);
	bool RSA_decrypt();

	void SendMessageA(Client* client, bool login);
	void SendMessageA(Client& client, bool login) { SendMessageA(&client, login); }
	// True when a whole frame was read (and, with encryption, decrypted). With a time limit
	// (milliseconds, not negative) a frame that is not whole by then counts as lost.
	bool ReceiveMessage(Client* client, int timeoutMs = -1);
	bool ReceiveMessage(Client& client, int timeoutMs = -1) { return ReceiveMessage(&client, timeoutMs); }
	// Checks a frame held in memory, its length field first, as ReceiveMessage checks one
	// from the connection: true when it is whole (and, with encryption, decrypted).
	bool ReadFrame(const unsigned char* data, uint32_t size);

	// Lets error lines of the log show the bytes of a message.
	static void RegisterWithLogger();

private:
	// The checksum and decryption of a frame whose bytes are in the buffer.
	bool OpenFrame();
	bool CanRead(uint32_t width) const { return readPos <= buffSize && width <= buffSize - readPos; }
	bool CanWrite(uint32_t width);
	// Logs a read that did not fit and marks the message; 0, the value such a read gives.
	uint32_t ReadPastEnd(const char* function);
};

#endif
