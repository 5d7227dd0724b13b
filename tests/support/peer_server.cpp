/*
 * Runs a Python script as a child process and drives it over one loopback TCP connection. Start
 * makes a temporary folder through which the child hands back its ports, packet record, log and
 * error text, then connects to the control port it read there. WaitForClientPacket goes through
 * Control, while Record, Names and Log read the folder's files afresh at every call. Stop ends the
 * child but leaves the folder, so the record can still be read until the object goes.
 */
#include "support/peer_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/selfrun.h"

extern char** environ;

namespace {

// Two digits make a byte: "0aff" gives 0x0A and 0xFF. An odd last digit is dropped.
std::vector<uint8_t> FromHex(const std::string& hex) {
	std::vector<uint8_t> bytes;
	for (size_t i = 0; i + 1 < hex.size(); i += 2)
		bytes.push_back((uint8_t)strtoul(hex.substr(i, 2).c_str(), NULL, 16));
	return bytes;
}

// In "login=7171 game=7172" the name "game" gives 7172, as atoi stops at the first character that
// is no digit. A missing name gives 0, which Start takes as a failure.
int Port(const std::string& line, const std::string& name) {
	size_t at = line.find(name + "=");
	return at == std::string::npos ? 0 : atoi(line.c_str() + at + name.size() + 1);
}

// Does not block. True also means that the child has been reaped, so the callers set pid to -1 and
// never wait for it or signal it again.
bool Exited(pid_t pid) {
	int status = 0;
	return waitpid(pid, &status, WNOHANG) == pid;
}

}

PeerServer::~PeerServer() {
	// The child has to be gone before its folder is removed, since it writes its files there.
	Stop();
	if (!folder.empty()) {
		std::error_code ignored;
		std::filesystem::remove_all(folder, ignored);
	}
}

bool PeerServer::Start(const Options& options) {
	folder = MakeTempFolder();
	if (folder.empty()) {
		error = "no temporary folder";
		return false;
	}
	std::vector<std::string> args = {
		VELMORA_PYTHON3, "-B", std::string(VELMORA_TEST_DIR) + "/peer/peer.py",
		"--version", std::to_string(options.version),
		"--data", options.data,
		"--ports-file", folder + "/ports",
		"--record", folder + "/record",
		"--log", folder + "/log",
		"--ping", "0", "--quiet",
	};
	if (options.still)
		args.push_back("--still");
	if (options.wantedLoginPort != 0) {
		args.push_back("--login-port");
		args.push_back(std::to_string(options.wantedLoginPort));
	}
	if (!options.p.empty()) {
		std::ofstream key(folder + "/key");
		key << options.p << "\n" << options.q << "\n" << options.d << "\n";
		args.push_back("--rsa-key");
		args.push_back(folder + "/key");
	}

	// The pointers lead into the strings of args, so args must stay unchanged until the spawn.
	std::vector<char*> argv;
	for (std::string& arg : args)
		argv.push_back(&arg[0]);
	argv.push_back(NULL);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, (folder + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	posix_spawn_file_actions_addopen(&actions, 2, (folder + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	// The program's path is used as given, with no search in PATH. A failure comes back as the
	// error number itself, not through errno.
	int spawned = posix_spawn(&pid, argv[0], &actions, NULL, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	if (spawned != 0) {
		pid = -1;
		error = std::string("cannot start ") + VELMORA_PYTHON3 + ": " + strerror(spawned);
		return false;
	}

	// The server writes its ports once it listens on all three.
	std::string ready;
	// Up to 300 rounds of 50 ms, about 15 seconds; a child that ends early is noticed in the same
	// loop.
	for (int i = 0; i < 300 && ready.empty(); i++) {
		ready = ReadWholeFile(folder + "/ports");
		if (!ready.empty())
			break;
		if (Exited(pid)) {
			pid = -1;
			error = "the server ended: " + ReadWholeFile(folder + "/err");
			return false;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	// If the time ran out, ready is empty and the three ports become 0.
	loginPort = (uint16_t)Port(ready, "login");
	gamePort = (uint16_t)Port(ready, "game");
	controlPort = (uint16_t)Port(ready, "control");
	if (!loginPort || !gamePort || !controlPort) {
		error = "the server did not say its ports: " + ReadWholeFile(folder + "/err");
		Stop();
		return false;
	}

	control = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in addr;
	memset(&addr, 0, sizeof(addr));
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	addr.sin_port = htons(controlPort);
	if (connect(control, (sockaddr*)&addr, sizeof(addr)) != 0) {
		error = std::string("cannot reach the control port: ") + strerror(errno);
		Stop();
		return false;
	}
	return true;
}

void PeerServer::Stop() {
	if (control >= 0) {
		Control("quit");
		close(control);
		control = -1;
	}
	// Besides a server that is not running, this keeps kill from getting 0 or -1, which would
	// signal a whole group of processes.
	if (pid <= 0)
		return;
	// It ends by itself after "quit"; a server that does not is ended.
	for (int i = 0; i < 100; i++) {
		if (Exited(pid)) {
			pid = -1;
			return;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	kill(pid, SIGKILL);
	// Reaps the killed child, which would otherwise stay as a zombie.
	waitpid(pid, NULL, 0);
	pid = -1;
}

std::string PeerServer::Control(const std::string& line) {
	if (control < 0)
		return "";
	std::string out = line + "\n";
	// With MSG_NOSIGNAL a closed connection makes send fail instead of raising SIGPIPE, which
	// would end the test program.
	if (send(control, out.data(), out.size(), MSG_NOSIGNAL) != (ssize_t)out.size())
		return "";
	// Every answer is one line; the longest wait a command asks for is bounded by the caller.
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (pending.find('\n') == std::string::npos) {
		// Worked out anew each round, so the 60 seconds bound the whole answer and not each piece
		// of it.
		int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
		pollfd p = { control, POLLIN, 0 };
		if (left <= 0 || poll(&p, 1, left) != 1)
			return "";
		char buffer[4096];
		ssize_t n = recv(control, buffer, sizeof(buffer), 0);
		if (n <= 0)
			return "";
		pending.append(buffer, (size_t)n);
	}
	size_t end = pending.find('\n');
	std::string answer = pending.substr(0, end);
	// Bytes after the line end stay in pending for the next call.
	pending.erase(0, end + 1);
	return answer;
}

bool PeerServer::WaitForClientPacket(const std::string& name, std::vector<uint8_t>* bytes, int timeoutMs) {
	std::string answer = Control("wait in " + name + " " + std::to_string(timeoutMs));
	std::istringstream words(answer);
	std::string ok, hex;
	int seq = 0, connection = 0;
	// An answer such as "ok 12 1 0a00" gives the bytes 0A 00; with fewer than four words it counts
	// as no packet.
	if (!(words >> ok >> seq >> connection >> hex) || ok != "ok")
		return false;
	if (bytes)
		*bytes = FromHex(hex);
	return true;
}

std::vector<PeerPacket> PeerServer::Record() {
	std::vector<PeerPacket> packets;
	std::istringstream lines(ReadWholeFile(folder + "/record"));
	std::string line;
	while (std::getline(lines, line)) {
		std::istringstream fields(line);
		PeerPacket packet;
		std::string direction, hex;
		if (!(fields >> packet.seq >> packet.server >> packet.connection >> direction >> packet.name))
			continue;
		// Read apart from the five required fields, so a packet without bytes is kept, with bytes
		// empty.
		fields >> hex;
		packet.in = direction == "in";
		packet.bytes = FromHex(hex);
		packets.push_back(packet);
	}
	return packets;
}

std::vector<std::string> PeerServer::Names(bool in, const std::string& server) {
	std::vector<std::string> names;
	for (const PeerPacket& packet : Record())
		if (packet.in == in && (server.empty() || packet.server == server))
			names.push_back(packet.name);
	return names;
}

std::string PeerServer::Log() {
	return ReadWholeFile(folder + "/log");
}
