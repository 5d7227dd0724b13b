#include "net/network.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>

#include <boost/bind/bind.hpp>
#include <boost/thread/thread.hpp>

#include "core/allocator.h"
#include "core/le_read.h"
#include "core/logger.h"
#include "core/thread.h"
#include "net/rsa.h"

boost::asio::io_service& Client::io_service = *new boost::asio::io_service;
std::atomic<int> Client::clients(0);
std::atomic<unsigned int> Client::threadGeneration(0);
std::atomic<int> Client::lookupTimeout(10000);
std::atomic<Client::StepHook> Client::stepHook(nullptr);

Client::LookupFunction Client::lookup = [](const std::string& host, const std::string& port,
	boost::system::error_code& error) {
	// A service of its own: the lookup may outlive the client that asked for it.
	boost::asio::io_service service;
	boost::asio::ip::tcp::resolver resolver(service);
	return resolver.resolve(host, port, error);
};

namespace {

// The whole milliseconds until then, rounded up: a wait of that long never ends before it,
// where a rounded-down one would end early and, below a millisecond, at once.
int MillisecondsUntil(std::chrono::steady_clock::time_point then) {
	int64_t micro = std::chrono::duration_cast<std::chrono::microseconds>(then - std::chrono::steady_clock::now()).count();
	return micro <= 0 ? 0 : (int)((micro + 999) / 1000);
}

}

namespace {

// What a lookup hands back; shared with its thread, which may end after the client.
struct Lookup {
	std::atomic<bool> done { false };
	boost::system::error_code error;
	boost::asio::ip::tcp::resolver::results_type endpoints;
};

}

// Client

Client::Client() : socket(io_service), deadline(io_service), connected(false), connectionProcess(false), pendingHandlers(0),
	closes(0), disabled(false), ioUsers(0), closeWhenIdle(false) {
	if (clients.fetch_add(1) == 0) {
		// A thread of an earlier run of clients may still be finishing its last
		// round: the new generation tells it to stop there.
		unsigned int generation = ++threadGeneration;
		try {
			// The I/O service outlives every client and is never destroyed: its thread ends by
			// itself within one polling step once the last client went, and uses nothing else.
			StartThread([generation]() { RUN_THREAD(generation); }).detach();
		}
		catch (std::exception& e) {
			Logger::AddLog("Client::Client()", std::string("No network thread! (") + e.what() + ")", LOG_WARNING);
		}
	}
}

Client::~Client() {
	doClose();

	// The handlers of an abandoned attempt still hold this client; they run on
	// the network thread within one polling step.
	for (int i = 0; i < 2000 && pendingHandlers.load() > 0; i++)
		boost::this_thread::sleep(boost::posix_time::milliseconds(1));

	if (clients.fetch_sub(1) - 1 < 1)
		io_service.stop();
}

void Client::RUN_THREAD(unsigned int generation) {
	while (clients.load() != 0 && threadGeneration.load() == generation) {
		try {
			io_service.restart();
			io_service.run();
		}
		catch (std::exception& e) {
			Logger::AddLog("Client::RUN_THREAD()", e.what(), LOG_WARNING);
		}
		boost::this_thread::sleep(boost::posix_time::milliseconds(50));
	}
}

int Client::GetClients() {
	return clients.load();
}

void Client::AtStep(Step step) {
	StepHook hook = stepHook.load();
	if (hook)
		hook(this, step);
}

bool Client::Connect(const char* host, const char* port) {
	if (!host || !port)
		return false;

	// The lookup runs apart, and a close from another thread (or its time limit) ends the wait
	// for it: a name server that does not answer holds nobody. A close asked for from here on
	// counts up closes, which the connect checks before it begins.
	AtStep(STEP_CLOSE_ASKED);
	unsigned int closesBefore;
	{
		std::lock_guard<std::mutex> lockClass(lockSocket);
		if (disabled.load())
			return false;
		CloseLocked();
		closesBefore = closes.load();
		connectionProcess = true;
	}
	std::shared_ptr<Lookup> found = std::make_shared<Lookup>();
	Client::LookupFunction function = lookup;
	std::string hostText = host, portText = port;
	try {
		// The lookup's thread holds nothing of the client: it may end after it, and is let go.
		StartThread([found, function, hostText, portText]() {
			boost::system::error_code error;
			boost::asio::ip::tcp::resolver::results_type endpoints = function(hostText, portText, error);
			found->error = error;
			found->endpoints = endpoints;
			found->done = true;
		}).detach();
	}
	catch (std::exception& e) {
		Logger::AddLog("Client::Connect()", std::string("No lookup thread! (") + e.what() + ")", LOG_WARNING);
		doClose();
		return false;
	}
	// Looked at every millisecond: a lookup of a numeric address or a connection on the same
	// machine is done in far less, and the log-in waits for both.
	std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
	auto waited = [&start]() {
		return (int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
	};
	int limit = lookupTimeout.load();
	while (!found->done.load() && connectionProcess.load()) {
		if (waited() >= limit) {
			checkError(boost::asio::error::timed_out);
			return false;
		}
		boost::this_thread::sleep(boost::posix_time::milliseconds(1));
	}
	if (!found->done.load() || closes.load() != closesBefore) {
		doClose();
		return false;
	}

	boost::system::error_code error = found->error;
	boost::asio::ip::tcp::resolver::results_type endpoints = found->endpoints;
	if (!error && endpoints.empty())
		error = boost::asio::error::host_not_found;
	if (checkError(error))
		return false;

	// The handlers of an earlier attempt must not take this one for theirs, and a read of the
	// closed socket must have left it before the socket opens again.
	for (int i = 0; i < 2000; i++) {
		{
			std::lock_guard<std::mutex> lockClass(lockSocket);
			if (pendingHandlers.load() == 0 && ioUsers == 0)
				break;
		}
		boost::this_thread::sleep(boost::posix_time::milliseconds(1));
	}

	{
		std::lock_guard<std::mutex> lockClass(lockSocket);
		// A close asked for while the lookup ended (in the same step of the wait above) is
		// seen here, where no later close can slip between the check and the connect.
		if (disabled.load() || closes.load() != closesBefore || ioUsers != 0) {
			connectionProcess = false;
			return false;
		}
		CloseLocked();
		connectionProcess = true;
		pendingHandlers += 2;
		socket.async_connect(*endpoints.begin(), boost::bind(&Client::onConnect, this, boost::asio::placeholders::error));
		deadline.expires_from_now(boost::posix_time::seconds(3), error);
		deadline.async_wait(boost::bind(&Client::onTimeout, this, boost::asio::placeholders::error));
	}

	// The deadline ends the wait; the bound here only guards against a network
	// thread that does not run the handlers at all.
	start = std::chrono::steady_clock::now();
	while (connectionProcess.load()) {
		if (waited() >= 5000) {
			doClose();
			break;
		}
		boost::this_thread::sleep(boost::posix_time::milliseconds(1));
	}

	return connected.load();
}

bool Client::Connected() {
	return connected.load();
}

int Client::BeginIO() {
	std::lock_guard<std::mutex> lockClass(lockSocket);
	if (!socket.is_open() || closeWhenIdle)
		return -1;
	ioUsers++;
	return socket.native_handle();
}

void Client::EndIO() {
	std::lock_guard<std::mutex> lockClass(lockSocket);
	if (--ioUsers == 0 && closeWhenIdle) {
		closeWhenIdle = false;
		boost::system::error_code ignored;
		socket.close(ignored);
	}
}

namespace {

// Waits until the descriptor can be read (or written); false on a poll error other than a signal.
bool WaitFor(int fd, short events, int timeoutMs) {
	pollfd p = { fd, events, 0 };
	int ready = poll(&p, 1, timeoutMs);
	return ready >= 0 || errno == EINTR;
}

}

unsigned int Client::FinishIO(unsigned int done, bool failed, bool resetOnError) {
	EndIO();
	if (failed && connected.load() && resetOnError) {
		doClose();
		return 0;
	}
	return done;
}

// Reads and writes go to the descriptor itself rather than through the socket object: the
// object is not safe to use from two threads, and a close may come from another one. The
// descriptor is the I/O service's non-blocking one, so each call waits for it with poll.
unsigned int Client::Transfer(bool given, unsigned int size, short events, bool resetOnError,
	const std::function<ssize_t(int fd, unsigned int at)>& io)
{
	if (!given || size == 0)
		return 0;

	int fd = BeginIO();
	if (fd < 0)
		return 0;
	unsigned int done = 0;
	bool failed = false;
	while (done < size) {
		ssize_t count = io(fd, done);
		if (count > 0) {
			done += (unsigned int)count;
			continue;
		}
		if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
			// A close shuts the socket down, which wakes the wait.
			if (WaitFor(fd, events, 200))
				continue;
		}
		failed = true;
		break;
	}
	return FinishIO(done, failed, resetOnError);
}

unsigned int Client::syncRead(char* msg, unsigned int size, bool resetOnError) {
	return Transfer(msg != NULL, size, POLLIN, resetOnError,
		[msg, size](int fd, unsigned int at) { return recv(fd, msg + at, size - at, 0); });
}

unsigned int Client::syncReadFor(char* msg, unsigned int size, int timeoutMs, bool resetOnError) {
	if (!msg || size == 0)
		return 0;

	int fd = BeginIO();
	if (fd < 0)
		return 0;
	// The socket is watched in short steps, so that a close from another thread or the end of
	// the time ends the wait without a read left blocked on the socket.
	std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
	unsigned int done = 0;
	bool failed = false;
	while (done < size && connected.load()) {
		int left = MillisecondsUntil(end);
		if (left <= 0)
			break;
		pollfd p = { fd, POLLIN, 0 };
		int ready = poll(&p, 1, std::min(left, 50));
		if (ready == 0 || (ready < 0 && errno == EINTR))
			continue;
		if (ready < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) {
			failed = true;
			break;
		}
		ssize_t count = recv(fd, msg + done, size - done, 0);
		if (count > 0)
			done += (unsigned int)count;
		else if (!(count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))) {
			failed = true;
			break;
		}
	}
	return FinishIO(done, failed, resetOnError);
}

unsigned int Client::syncWrite(const char* msg, unsigned int size, bool resetOnError) {
	return Transfer(msg != NULL, size, POLLOUT, resetOnError,
		[msg, size](int fd, unsigned int at) { return send(fd, msg + at, size - at, MSG_NOSIGNAL); });
}

void Client::doClose() {
	AtStep(STEP_CLOSE_ASKED);

	// The flags change under the lock, so that onConnect sees a close wholly before or wholly
	// after it records its answer.
	std::lock_guard<std::mutex> lockClass(lockSocket);
	closes++;
	CloseLocked();
}

void Client::Disable() {
	{
		std::lock_guard<std::mutex> lockClass(lockSocket);
		disabled = true;
	}
	doClose();
}

void Client::CloseLocked() {
	connected = false;
	connectionProcess = false;
	boost::system::error_code ignored;
	deadline.cancel(ignored);
	if (!socket.is_open())
		return;
	// Shutting down wakes a read or write that another thread is in; the descriptor is
	// closed once none is left.
	socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
	if (ioUsers > 0)
		closeWhenIdle = true;
	else
		socket.close(ignored);
}

bool Client::checkError(const boost::system::error_code& error) {
	if (!error)
		return false;

	doClose();
	Logger::AddLog("Client::checkError()", error.message(), LOG_WARNING);
	return true;
}

void Client::onConnect(const boost::system::error_code& error) {
	// Whether the attempt is still wanted and the record of its answer are one step under the
	// lock: a close from another thread between the two would be lost, leaving a closed socket
	// counted as connected. doClose takes the lock itself, so it is called after.
	bool close = false, failed = false;
	{
		std::lock_guard<std::mutex> lockClass(lockSocket);
		boost::system::error_code ignored;
		deadline.cancel(ignored);
		if (!connected.load()) {
			if (!connectionProcess.load())
				close = true;
			else if (!socket.is_open() || error)
				close = failed = true;
			else {
				AtStep(STEP_CONNECT_ANSWERED);
				connected = true;
				connectionProcess = false;
			}
		}
	}

	if (failed)
		Logger::AddLog("Client::onConnect()", "Error while connecting! (" + error.message() + ")", LOG_WARNING);
	if (close)
		doClose();
	pendingHandlers--;
}

void Client::onTimeout(const boost::system::error_code& error) {
	// A cancelled wait means that the attempt ended on its own.
	if (!error && connectionProcess.load())
		doClose();
	pendingHandlers--;
}

// NetworkMessage

NetworkMessage::NetworkMessage() : version(0), buffSize(0), readPos(0), startPos(0), rsa(NULL), cryptoEnable(false), corrupt(false) {
	memset(XTEAkey, 0, sizeof(XTEAkey));
}

NetworkMessage::NetworkMessage(uint16_t version) : version(version), rsa(NULL), cryptoEnable(false) {
	static bool registered = (RegisterWithLogger(), true);
	(void)registered;
	memset(XTEAkey, 0, sizeof(XTEAkey));
	Reset();
}

NetworkMessage::NetworkMessage(uint16_t version, const uint32_t* key) : version(version), rsa(NULL), cryptoEnable(false) {
	static bool registered = (RegisterWithLogger(), true);
	(void)registered;
	memset(XTEAkey, 0, sizeof(XTEAkey));
	Reset();
	SetCrypto(true, key);
}

void NetworkMessage::Reset() {
	memset(buffer, 0, sizeof(buffer));
	buffSize = 0;
	readPos = 0;
	startPos = (version > 822 ? 8 : 4);
	corrupt = false;
}

NetworkMessage* NetworkMessage::Clone(uint32_t size) {
	if (startPos + readPos > bufferSize || size > buffSize - std::min(readPos, buffSize)) {
		Logger::AddLog("NetworkMessage::Clone()", "End of buffer!", LOG_WARNING);
		corrupt = true;
		return NULL;
	}

	NetworkMessage* msg = new(M_PLACE) NetworkMessage;
	msg->version = version;
	msg->rsa = rsa;
	msg->cryptoEnable = cryptoEnable;
	memcpy(msg->XTEAkey, XTEAkey, sizeof(XTEAkey));
	msg->buffSize = size;
	msg->readPos = 0;
	msg->startPos = 0;
	memcpy(msg->buffer, buffer + startPos + readPos, size);
	memset(msg->buffer + size, 0, bufferSize - size);
	return msg;
}

void NetworkMessage::SetRSA(RSA* rsa) {
	this->rsa = rsa;
}

void NetworkMessage::SetCrypto(bool state, const uint32_t* key) {
	cryptoEnable = state;
	if (key)
		memcpy(XTEAkey, key, sizeof(XTEAkey));
}

bool NetworkMessage::CanWrite(uint32_t width) {
	if (startPos + buffSize <= bufferSize && width <= bufferSize - startPos - buffSize)
		return true;

	// A packet that outgrows the buffer is dropped whole rather than cut.
	if (!corrupt)
		Logger::AddLog("NetworkMessage::Add()", "Buffer full!", LOG_WARNING);
	corrupt = true;
	return false;
}

void NetworkMessage::AddU8(uint8_t data) {
	if (!CanWrite(1))
		return;
	buffer[startPos + buffSize] = data;
	buffSize += 1;
}

void NetworkMessage::AddU16(uint16_t data) {
	if (!CanWrite(2))
		return;
	unsigned char* p = buffer + startPos + buffSize;
	p[0] = (unsigned char)(data & 0xFF);
	p[1] = (unsigned char)(data >> 8);
	buffSize += 2;
}

void NetworkMessage::AddU32(uint32_t data) {
	if (!CanWrite(4))
		return;
	unsigned char* p = buffer + startPos + buffSize;
	for (int i = 0; i < 4; i++)
		p[i] = (unsigned char)(data >> (8 * i));
	buffSize += 4;
}

void NetworkMessage::AddU64(uint32_t data) {
	if (!CanWrite(8))
		return;
	unsigned char* p = buffer + startPos + buffSize;
	for (int i = 0; i < 4; i++)
		p[i] = (unsigned char)(data >> (8 * i));
	// The high half is written too: the bytes behind may hold an earlier frame.
	memset(p + 4, 0, 4);
	buffSize += 8;
}

void NetworkMessage::AddString(const std::string& data) {
	if (data.size() > 0xFFFF || !CanWrite(2 + (uint32_t)data.size())) {
		if (!corrupt)
			Logger::AddLog("NetworkMessage::AddString()", "String too long!", LOG_WARNING);
		corrupt = true;
		return;
	}
	AddU16((uint16_t)data.size());
	memcpy(buffer + startPos + buffSize, data.data(), data.size());
	buffSize += (uint32_t)data.size();
}

void NetworkMessage::AddHeaderU16(uint16_t data) {
	if (startPos < 2) {
		Logger::AddLog("NetworkMessage::AddHeaderU16()", "No room for the header!", LOG_WARNING);
		corrupt = true;
		return;
	}
	startPos -= 2;
	buffer[startPos] = (unsigned char)(data & 0xFF);
	buffer[startPos + 1] = (unsigned char)(data >> 8);
	buffSize += 2;
}

void NetworkMessage::AddHeaderU32(uint32_t data) {
	if (startPos < 4) {
		Logger::AddLog("NetworkMessage::AddHeaderU32()", "No room for the header!", LOG_WARNING);
		corrupt = true;
		return;
	}
	startPos -= 4;
	for (int i = 0; i < 4; i++)
		buffer[startPos + i] = (unsigned char)(data >> (8 * i));
	buffSize += 4;
}

// A read past the end marks the message: a server that sends a short packet
// loses its connection, the client goes on.
uint32_t NetworkMessage::ReadPastEnd(const char* function) {
	Logger::AddLog(function, "End of buffer!", LOG_WARNING, this);
	corrupt = true;
	return 0;
}

uint32_t NetworkMessage::GetU64() {
	if (!CanRead(8)) {
		Logger::AddLog("NetworkMessage::GetU64()", "End of buffer!", LOG_WARNING, this);
		corrupt = true;
		return 0;
	}
	const unsigned char* p = buffer + startPos + readPos;
	readPos += 8;
	return ReadLE32(p);
}

std::string NetworkMessage::GetString() {
	if (!CanRead(2)) {
		Logger::AddLog("NetworkMessage::GetString()", "End of buffer (1)!", LOG_WARNING, this);
		corrupt = true;
		return "";
	}
	uint16_t length = GetU16();
	if (!CanRead(length)) {
		Logger::AddLog("NetworkMessage::GetString()", "End of buffer (2)!", LOG_WARNING, this);
		corrupt = true;
		return "";
	}
	std::string value((const char*)buffer + startPos + readPos, length);
	readPos += length;
	return value;
}

bool NetworkMessage::EndOfPacket() {
	return readPos + 1 > buffSize;
}

uint16_t NetworkMessage::GetVersion() {
	return version;
}

bool NetworkMessage::IsCorrupt() {
	return corrupt;
}

uint32_t NetworkMessage::adlerChecksum(const unsigned char* data, int len) {
	if (!data || len < 0)
		return 0;

	const uint32_t MOD_ADLER = 65521;
	uint32_t a = 1, b = 0;
	while (len > 0) {
		int run = (len > 5552 ? 5552 : len);
		len -= run;
		while (run-- > 0) {
			a += *data++;
			b += a;
		}
		a %= MOD_ADLER;
		b %= MOD_ADLER;
	}
	return (b << 16) | a;
}

static inline void WriteLE32(unsigned char* p, uint32_t v) {
	for (int i = 0; i < 4; i++)
		p[i] = (unsigned char)(v >> (8 * i));
}

bool NetworkMessage::XTEA_encrypt() {
	if (buffSize % 8 != 0) {
		uint32_t padding = 8 - (buffSize % 8);
		for (uint32_t i = 0; i < padding; i++)
			AddU8(0x33);
	}
	if (corrupt || buffSize % 8 != 0)
		return false;

	const uint32_t delta = 0x9E3779B9;
	unsigned char* p = buffer + startPos;
	for (uint32_t pos = 0; pos < buffSize; pos += 8) {
		uint32_t v0 = ReadLE32(p + pos), v1 = ReadLE32(p + pos + 4);
		uint32_t sum = 0;
		for (int i = 0; i < 32; i++) {
			v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + XTEAkey[sum & 3]);
			sum += delta;
			v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + XTEAkey[(sum >> 11) & 3]);
		}
		WriteLE32(p + pos, v0);
		WriteLE32(p + pos + 4, v1);
	}
	return true;
}

bool NetworkMessage::XTEA_decrypt() {
	// The encrypted part runs from the read position to the end of the frame and
	// is whole blocks; anything else is not a frame of this session.
	if (readPos > buffSize || (buffSize - readPos) % 8 != 0 || buffSize - readPos < 8) {
		Logger::AddLog("NetworkMessage::XTEA_decrypt()", "Wrong encrypted size!", LOG_WARNING);
		corrupt = true;
		return false;
	}

	const uint32_t delta = 0x9E3779B9;
	unsigned char* p = buffer + startPos + readPos;
	uint32_t length = buffSize - readPos;
	for (uint32_t pos = 0; pos < length; pos += 8) {
		uint32_t v0 = ReadLE32(p + pos), v1 = ReadLE32(p + pos + 4);
		uint32_t sum = delta * 32;
		for (int i = 0; i < 32; i++) {
			v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + XTEAkey[(sum >> 11) & 3]);
			sum -= delta;
			v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + XTEAkey[sum & 3]);
		}
		WriteLE32(p + pos, v0);
		WriteLE32(p + pos + 4, v1);
	}

	uint16_t inner = GetU16();
	if (inner > buffSize - readPos) {
		Logger::AddLog("NetworkMessage::XTEA_decrypt()", "Wrong inner size!", LOG_WARNING);
		corrupt = true;
		return false;
	}
	startPos += readPos;
	readPos = 0;
	buffSize = inner;
	return true;
}

bool NetworkMessage::RSA_encrypt(int pos) {
	if (!rsa) {
		Logger::AddLog("NetworkMessage::RSA_encrypt()", "No RSA key!", LOG_ERROR);
		return false;
	}
	// The block is 128 bytes with a zero byte first: the payload behind the
	// position holds at most 127.
	if (pos < 0 || (uint32_t)pos > buffSize || buffSize - (uint32_t)pos > 127 || startPos + (uint32_t)pos + 128 > bufferSize) {
		Logger::AddLog("NetworkMessage::RSA_encrypt()", "Wrong block size!", LOG_ERROR);
		return false;
	}

	char block[128];
	memset(block, 0, sizeof(block));
	uint32_t payload = buffSize - (uint32_t)pos;
	memcpy(block + 1, buffer + startPos + pos, payload);

	if (!rsa->encrypt(block, 128)) {
		Logger::AddLog("NetworkMessage::RSA_encrypt()", "Error while encrypting!", LOG_ERROR);
		return false;
	}
	memcpy(buffer + startPos + pos, block, 128);
	buffSize = (uint32_t)pos + 128;
	return true;
}

bool NetworkMessage::RSA_decrypt() {
	if (!rsa || readPos > buffSize || buffSize - readPos != 128) {
		Logger::AddLog("NetworkMessage::RSA_decrypt()", "Wrong buffer size!", LOG_ERROR);
		return false;
	}
	if (!rsa->decrypt((char*)buffer + startPos + readPos, 128)) {
		Logger::AddLog("NetworkMessage::RSA_decrypt()", "Error while decrypting!", LOG_ERROR);
		return false;
	}
	if (GetU8() != 0) {
		Logger::AddLog("NetworkMessage::RSA_decrypt()", "Wrong first byte!", LOG_ERROR);
		return false;
	}
	return true;
}

void NetworkMessage::SendMessageA(Client* client, bool login) {
	if (!login)
		AddHeaderU16((uint16_t)buffSize);
	if (cryptoEnable)
		XTEA_encrypt();
	if (version > 822)
		AddHeaderU32(adlerChecksum(buffer + startPos, (int)buffSize));
	AddHeaderU16((uint16_t)buffSize);

	// A packet that did not fit has lost bytes: sent, it would break the stream.
	if (corrupt) {
		Logger::AddLog("NetworkMessage::SendMessageA()", "Message not sent!", LOG_WARNING);
		return;
	}
	if (client && client->Connected())
		client->syncWrite((const char*)buffer + startPos, buffSize, true);
}

bool NetworkMessage::ReceiveMessage(Client* client, int timeoutMs) {
	readPos = 0;
	startPos = 0;
	buffSize = 0;
	corrupt = false;

	// With a time limit, the frame as a whole must arrive within it.
	std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
	auto read = [client, timeoutMs, end](char* to, unsigned int size) -> unsigned int {
		if (timeoutMs < 0)
			return client->syncRead(to, size, true);
		return client->syncReadFor(to, size, std::max(MillisecondsUntil(end), 1), true);
	};

	// The first byte alone: a connection that ends between frames (the server's close after
	// its answer, a logout, a close of our own) ends normally, one that ends inside the
	// length does not.
	unsigned int count = (client ? read((char*)buffer, 1) : 0);
	if (count == 1)
		count += read((char*)buffer + 1, 1);
	buffSize += count;
	if (count == 0 && client) {
		Logger::AddLog("NetworkMessage::ReceiveMessage()", client->Connected() ? "No frame within the time limit." :
			"The connection has ended.", LOG_INFO);
		Reset();
		return false;
	}
	if (buffSize != 2) {
		Logger::AddLog("NetworkMessage::ReceiveMessage()", "Wrong buffer size (1)!", LOG_WARNING);
		Reset();
		return false;
	}

	uint16_t size = GetU16();
	// The largest length that fits behind the 2-byte field; a larger one is not a frame.
	if (size > maxFrameSize) {
		Logger::AddLog("NetworkMessage::ReceiveMessage()", "Wrong buffer size (2)!", LOG_WARNING);
		client->doClose();
		Reset();
		return false;
	}
	count = (size > 0 ? read((char*)buffer + 2, size) : 0);
	buffSize += count;
	if (count == 0 || buffSize <= 2 || buffSize != (uint32_t)size + 2) {
		Logger::AddLog("NetworkMessage::ReceiveMessage()", "Wrong buffer size (2)!", LOG_WARNING);
		Reset();
		return false;
	}

	return OpenFrame();
}

bool NetworkMessage::ReadFrame(const unsigned char* data, uint32_t size) {
	Reset();
	corrupt = false;
	if (!data || size < 2) {
		Logger::AddLog("NetworkMessage::ReadFrame()", "Wrong buffer size (1)!", LOG_WARNING);
		return false;
	}
	uint32_t length = ReadLE16(data);
	if (length == 0 || length > maxFrameSize || length + 2 != size) {
		Logger::AddLog("NetworkMessage::ReadFrame()", "Wrong buffer size (2)!", LOG_WARNING);
		return false;
	}
	memcpy(buffer, data, size);
	startPos = 0;
	buffSize = size;
	readPos = 2;
	return OpenFrame();
}

bool NetworkMessage::OpenFrame() {
	if (version > 822) {
		uint32_t checksum = GetU32();
		if (corrupt || checksum != adlerChecksum(buffer + readPos, (int)(buffSize - readPos))) {
			Logger::AddLog("NetworkMessage::ReceiveMessage()", "Wrong checksum!", LOG_WARNING);
			Reset();
			corrupt = true;
			return false;
		}
	}

	if (cryptoEnable && !XTEA_decrypt()) {
		Reset();
		corrupt = true;
		return false;
	}
	return true;
}

void NetworkMessage::RegisterWithLogger() {
	Logger::readMessage = [](NetworkMessage* msg, PacketView& view) -> bool {
		if (!msg)
			return false;
		view.buffer = msg->buffer;
		view.capacity = bufferSize;
		view.startPos = msg->startPos;
		view.buffSize = msg->buffSize;
		view.readPos = msg->readPos;
		return true;
	};
}
