#ifndef __TESTS_SUPPORT_PEER_SERVER_H_
#define __TESTS_SUPPORT_PEER_SERVER_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// One packet of the peer server's record: what a client sent ("in") or what
// the server sent ("out"), with the name the server gave it.
struct PeerPacket {
	int seq;
	std::string server;		// "login" or "game"
	int connection;
	bool in;
	std::string name;
	std::vector<uint8_t> bytes;
};

// Our own login and game server (tests/peer) in a child process, listening on
// free loopback ports for one protocol version, with the demo world. The test
// talks to it through its control interface and reads the record of every
// packet both ways. Stopped, and its files removed, when the object goes.
class PeerServer {
public:
	struct Options {
		uint16_t version = 860;
		std::string data;		// the folder with the version's items.dat
		// The login key as decimal texts; empty: the server's default key.
		std::string p, q, d;
		bool still = true;		// the people of the world stand and keep silent
		// The login port wanted; a busy one, or 0, gives a free port (see loginPort).
		uint16_t wantedLoginPort = 0;
	};

	PeerServer() = default;
	~PeerServer();

	PeerServer(const PeerServer&) = delete;
	PeerServer& operator=(const PeerServer&) = delete;

	// Starts the server and waits until it listens; false (with the reason in
	// error) when it cannot be started.
	bool Start(const Options& options);
	void Stop();

	// One command line to the control interface and its one-line answer; "" when
	// the server cannot be reached.
	std::string Control(const std::string& line);
	// Waits for the next client packet of that name that an earlier wait has not
	// taken; true with its bytes when it comes within the time.
	bool WaitForClientPacket(const std::string& name, std::vector<uint8_t>* bytes = nullptr, int timeoutMs = 5000);

	std::vector<PeerPacket> Record();
	// The names of the packets in one direction, in the order of the record.
	std::vector<std::string> Names(bool in, const std::string& server = "");
	std::string Log();

	uint16_t loginPort = 0;
	uint16_t gamePort = 0;
	uint16_t controlPort = 0;
	std::string error;

private:
	std::string folder;
	pid_t pid = -1;
	int control = -1;
	std::string pending;
};

#endif
