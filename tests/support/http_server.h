#ifndef __TESTS_SUPPORT_HTTP_SERVER_H_
#define __TESTS_SUPPORT_HTTP_SERVER_H_

// A small HTTP server on the loopback address that stands in for the update server.
// Each connection's request (header and, for a POST, its announced body) is recorded;
// the answer comes from a handler.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeHTTPServer {
public:
	// Answers one request on the socket; the connection is closed afterwards.
	typedef std::function<void(int socket, const std::string& request)> Handler;

	FakeHTTPServer();
	~FakeHTTPServer();

	FakeHTTPServer(const FakeHTTPServer&) = delete;
	FakeHTTPServer& operator=(const FakeHTTPServer&) = delete;

	void SetHandler(Handler handler);
	// Serves the files by request path with "200 OK" and their length; others get 404.
	void ServeFiles(const std::map<std::string, std::string>& files);

	std::vector<std::string> Requests();
	// The requests once at least count have arrived (or after two seconds): a POST is
	// not answered, so the client may be done before the server has read it.
	std::vector<std::string> Requests(size_t count);
	// The request lines received, in order.
	std::vector<std::string> RequestLines();

	static void Send(int s, const std::string& bytes);

	uint16_t port;
	std::atomic<bool> stopping;

private:
	void Run();
	std::string ReadRequest(int s);

	int listener;
	std::thread worker;
	std::mutex mutex;
	Handler handler;
	std::vector<std::string> requests;
};

#endif
