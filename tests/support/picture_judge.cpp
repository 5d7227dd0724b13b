/*
 * Answers, over a loopback socket, whether the client's newest picture meets a named check. The
 * test registers checks with Expect and puts the texts from Step or SettleStep into its script; a
 * worker thread then serves one connection at a time, passing the name it reads to Answer. The
 * maps checks, last and seen are shared by both threads and guarded by lock, while the copy
 * counter belongs to the worker.
 */
#include "support/picture_judge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "support/client_session.h"

namespace session {

PictureJudge::PictureJudge(const std::string& tree) : tree(tree) { }

PictureJudge::~PictureJudge() {
	// The worker sees the flag after its poll of at most 200 ms, or after the connection it is
	// serving. The listener is closed only once the thread no longer uses it.
	stopping = true;
	if (server.joinable())
		server.join();
	if (listener >= 0)
		close(listener);
}

bool PictureJudge::Start() {
	listener = socket(AF_INET, SOCK_STREAM, 0);
	if (listener < 0)
		return false;
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	address.sin_port = 0;
	socklen_t size = sizeof(address);
	// Binding to port 0 lets the system choose a free port, and getsockname tells which one it
	// was.
	if (bind(listener, (sockaddr*)&address, sizeof(address)) != 0 || listen(listener, 4) != 0 ||
		getsockname(listener, (sockaddr*)&address, &size) != 0)
		return false;
	port = ntohs(address.sin_port);
	server = std::thread([this]() { Serve(); });
	return true;
}

void PictureJudge::Expect(const std::string& name, Check check) {
	std::lock_guard<std::mutex> guard(lock);
	checks[name] = check;
}

std::string PictureJudge::Step(const std::string& name) const {
	return "shot-until:" + std::to_string(port) + ":" + name;
}

std::string PictureJudge::SettleStep(const std::string& name) const {
	return "settle-until:" + std::to_string(port) + ":" + name;
}

std::string PictureJudge::Seen(const std::string& name) {
	std::lock_guard<std::mutex> guard(lock);
	auto it = seen.find(name);
	return it == seen.end() ? std::string() : it->second;
}

std::string PictureJudge::Answer(const std::string& name) {
	Check check;
	std::string previous;
	{
		// The lock is let go before the check runs, so a slow check does not hold up Expect or
		// Seen in the test's thread.
		std::lock_guard<std::mutex> guard(lock);
		auto it = checks.find(name);
		if (it == checks.end())
			return "error no such wait";
		check = it->second;
		previous = last[name];
	}
	std::vector<std::string> pictures = Pictures(tree);
	if (pictures.empty())
		return "no picture";
	const std::string& newest = pictures.back();
	// A picture still being written decodes too, its missing rows grey: only a whole
	// one (a JPEG ends with FF D9) is judged, and the next one is asked for otherwise.
	std::string bytes = ReadTestFile(newest);
	if (bytes.size() < 2 || (uint8_t)bytes[bytes.size() - 2] != 0xFF || (uint8_t)bytes.back() != 0xD9)
		return "no";
	bool met = check(newest, previous);
	std::string copy = copies.path + "/" + std::to_string(++copied) + ".jpg";
	WriteTestFile(copy, bytes);
	std::lock_guard<std::mutex> guard(lock);
	// The check has finished with the older copy, so one copy for each name is enough.
	if (!previous.empty())
		unlink(previous.c_str());
	last[name] = copy;
	if (!met)
		return "no";
	// This is the path of the client's own picture, not of the judge's copy.
	seen[name] = newest;
	return "ok";
}

void PictureJudge::Serve() {
	while (!stopping) {
		pollfd waiting = { listener, POLLIN, 0 };
		if (poll(&waiting, 1, 200) <= 0)
			continue;
		int connection = accept(listener, NULL, NULL);
		if (connection < 0)
			continue;
		// One line in, one line out; a script that never finishes its line is given up on.
		std::string line;
		char c = 0;
		while (line.size() < 200) {
			pollfd reading = { connection, POLLIN, 0 };
			if (poll(&reading, 1, 5000) <= 0 || read(connection, &c, 1) != 1 || c == '\n')
				break;
			line += c;
		}
		std::string answer = Answer(line) + "\n";
		ssize_t written = write(connection, answer.data(), answer.size());
		(void)written;
		close(connection);
	}
}

}
