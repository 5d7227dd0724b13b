// HTTP answers of the update server: a loopback server hands the input's answers to
// the update loop (the pack check, the pack and its signature) or to one request of
// it, and the signature check reads the pack and signature parts directly.
//
// The input holds up to four answers, apart at lines of "----".

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include <boost/asio.hpp>

#include "fuzz_support.h"
#include "net/network.h"
#include "services/updater.h"

namespace {

const size_t answerCount = 4;

class AnswerServer {
public:
	AnswerServer() {
		listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		int one = 1;
		setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
		sockaddr_in addr = {};
		addr.sin_family = AF_INET;
		addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		if (bind(listenFd, (sockaddr*)&addr, sizeof(addr)) != 0 || listen(listenFd, 16) != 0)
			abort();
		socklen_t len = sizeof(addr);
		getsockname(listenFd, (sockaddr*)&addr, &len);
		port = ntohs(addr.sin_port);
		std::thread([this]() { Serve(); }).detach();
	}

	void SetAnswers(const std::string* parts) {
		std::lock_guard<std::mutex> lock(mutex);
		for (size_t i = 0; i < answerCount; i++)
			answers[i] = parts[i];
		next = 0;
	}

	uint16_t port = 0;

private:
	void Serve() {
		while (true) {
			int fd = accept4(listenFd, NULL, NULL, SOCK_CLOEXEC);
			if (fd < 0)
				continue;
			// The request is read to its blank line, so that closing never resets it.
			std::string request;
			char buffer[512];
			while (request.find("\r\n\r\n") == std::string::npos) {
				pollfd p = { fd, POLLIN, 0 };
				if (poll(&p, 1, 2000) != 1)
					break;
				ssize_t n = read(fd, buffer, sizeof(buffer));
				if (n <= 0)
					break;
				request.append(buffer, (size_t)n);
			}
			std::string answer;
			{
				std::lock_guard<std::mutex> lock(mutex);
				if (next < answerCount)
					answer = answers[next++];
			}
			size_t done = 0;
			while (done < answer.size()) {
				ssize_t n = send(fd, answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
				if (n <= 0)
					break;
				done += (size_t)n;
			}
			shutdown(fd, SHUT_WR);
			close(fd);
		}
	}

	int listenFd = -1;
	std::mutex mutex;
	std::string answers[answerCount];
	size_t next = 0;
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	fuzz::WorkDir();
	static AnswerServer* server = NULL;
	static Updater* updater = NULL;
	if (!server) {
		// The network thread runs its queue again only every 50 ms once it is empty; held
		// busy, it takes each request's handlers at once.
		static boost::asio::io_service::work* busy = new boost::asio::io_service::work(Client::io_service);
		(void)busy;
		server = new AnswerServer();
		updater = new Updater();
		Updater::httpPort = std::to_string(server->port);
		Updater::readTimeout = 2000;
		// A made-up key, so that a signature is read and checked all the way.
		Updater::packKey = "c5a1f8e4b2d3976a0e1f2c3d4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a6978"
			"8796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a6979";
	}

	// Each connection costs the client's connect wait: most inputs make one request, one
	// in eight runs the whole update loop.
	std::string parts[answerCount];
	fuzz::SplitParts(data, size, parts, answerCount);
	server->SetAnswers(parts);

	Updater::running = true;
	fuzz::RemoveTree("data");
	mkdir("data", 0777);
	uint8_t mode = (size > 0 ? data[size - 1] : 0) & 7;
	if (mode == 0)
		updater->UpdateLoop("127.0.0.1/update", "data/860", "./data", false);
	else if (mode < 4)
		updater->DownloadFile("127.0.0.1/update", "data/860", "./data", "update1.pak", NULL, NULL);
	else if (mode < 6)
		updater->CheckFile("127.0.0.1/update", "data/860", "update1.pak");
	else {
		std::atomic<uint32_t> downloaded(0);
		std::atomic<uint8_t> progress(0);
		updater->DownloadFile("127.0.0.1/update", "data/860", "./data", "update1.pak.sig", &downloaded, &progress);
	}
	Updater::VerifyPack(parts[1], parts[2]);
	return 0;
}
