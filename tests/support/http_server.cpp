/*
 * Runs a small HTTP server on the loopback interface so that client code can be tested against
 * scripted answers. One worker thread accepts a connection, reads one request, logs it, passes it
 * to the current handler and closes the socket, so connections are served one at a time. The mutex
 * guards the handler and the request log, which the test's thread shares with the worker.
 */
#include "support/http_server.h"

#include <chrono>
#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

FakeHTTPServer::FakeHTTPServer() : stopping(false) {
	listener = socket(AF_INET, SOCK_STREAM, 0);
	int yes = 1;
	setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// Port 0 lets the system pick a free port; getsockname below then reports which one it chose.
	address.sin_port = 0;
	bind(listener, (sockaddr*)&address, sizeof(address));
	listen(listener, 16);
	socklen_t size = sizeof(address);
	getsockname(listener, (sockaddr*)&address, &size);
	port = ntohs(address.sin_port);
	worker = std::thread([this]() { Run(); });
}

FakeHTTPServer::~FakeHTTPServer() {
	stopping = true;
	// The worker still polls the listener, so it must end before the socket is closed.
	worker.join();
	close(listener);
}

void FakeHTTPServer::SetHandler(Handler handler) {
	std::lock_guard<std::mutex> lock(mutex);
	this->handler = handler;
}

void FakeHTTPServer::ServeFiles(const std::map<std::string, std::string>& files) {
	SetHandler([files](int s, const std::string& request) {
		// Skips the four characters of "GET ": for "GET /a HTTP/1.1" the next space is at 6,
		// giving the 2 characters "/a".
		std::string path = request.substr(4, request.find(' ', 4) - 4);
		std::map<std::string, std::string>::const_iterator it = files.find(path);
		if (it == files.end())
			Send(s, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
		else
			Send(s, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(it->second.size()) + "\r\n\r\n" + it->second);
	});
}

std::vector<std::string> FakeHTTPServer::Requests() {
	std::lock_guard<std::mutex> lock(mutex);
	return requests;
}

std::vector<std::string> FakeHTTPServer::Requests(size_t count) {
	// Polls for about two seconds at most, then returns whatever has arrived, possibly fewer than
	// count.
	for (int i = 0; i < 200 && Requests().size() < count; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	return Requests();
}

std::vector<std::string> FakeHTTPServer::RequestLines() {
	std::vector<std::string> lines;
	for (const std::string& request : Requests())
		lines.push_back(request.substr(0, request.find("\r\n")));
	return lines;
}

void FakeHTTPServer::Send(int s, const std::string& bytes) {
	size_t sent = 0;
	while (sent < bytes.size()) {
		// send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer
		// into an error instead of a SIGPIPE.
		ssize_t count = send(s, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
		if (count <= 0)
			return;
		sent += (size_t)count;
	}
}

void FakeHTTPServer::Run() {
	while (!stopping) {
		pollfd p = { listener, POLLIN, 0 };
		// The 20 ms timeout lets the loop notice stopping even when no client connects.
		if (poll(&p, 1, 20) <= 0)
			continue;
		int s = accept(listener, NULL, NULL);
		if (s < 0)
			continue;
		std::string request = ReadRequest(s);
		Handler current;
		{
			std::lock_guard<std::mutex> lock(mutex);
			requests.push_back(request);
			// Copied so that the handler runs without the lock and may itself call Requests or
			// SetHandler.
			current = handler;
		}
		if (current)
			current(s, request);
		close(s);
	}
}

std::string FakeHTTPServer::ReadRequest(int s) {
	std::string request;
	size_t end = std::string::npos;
	size_t wanted = 0;
	char buffer[4096];
	while (true) {
		if (end == std::string::npos) {
			end = request.find("\r\n\r\n");
			if (end != std::string::npos) {
				size_t length = request.find("Content-Length: ");
				// The total is headers, the 4-byte blank-line mark and the body: end 100 with
				// Content-Length 20 wants 124 bytes.
				wanted = end + 4 + (length == std::string::npos ? 0 : (size_t)atol(request.c_str() + length + 16));
			}
		}
		if (end != std::string::npos && request.size() >= wanted)
			break;
		pollfd p = { s, POLLIN, 0 };
		if (poll(&p, 1, 2000) <= 0)
			break;
		ssize_t count = recv(s, buffer, sizeof(buffer), 0);
		if (count <= 0)
			break;
		request.append(buffer, (size_t)count);
	}
	return request;
}
