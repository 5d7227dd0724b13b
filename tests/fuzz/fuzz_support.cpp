/*
 * Gives fuzz targets the process-wide state they share and small helpers for files, sockets and
 * input splitting. The working folder, the renderer and the listener each run Setup before
 * anything else, so log and environment are ready first. A folder, window or listener that cannot
 * be made aborts the process, while a failed write or connection goes back to the caller. The file
 * helpers resolve relative paths against the current directory and do not create the working
 * folder themselves, so WorkDir or Remount has to come before them.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <arpa/inet.h>
#include <ftw.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL2/SDL.h>
#include <boost/asio.hpp>

#include "core/filemanager.h"
#include "core/logger.h"
#include "media/ad2d.h"
#include "net/network.h"

namespace fuzz {

namespace {

std::string workDir;
FileManager* files = NULL;

void RemoveWorkDir() {
	if (workDir.empty())
		return;
	// Steps out of the folder first, so that the process does not stand in the directory it
	// deletes.
	if (chdir("/") != 0) { }
	std::string command = "rm -rf '" + workDir + "'";
	if (system(command.c_str()) != 0) { }
}

}

void Setup() {
	static bool done = false;
	if (done)
		return;
	done = true;

	setenv("VELMORA_NO_DIALOGS", "1", 1);
	// The final 0 keeps a value already in the environment, so another driver can be chosen from
	// outside; the 1 above overrides.
	setenv("ALSOFT_DRIVERS", "null", 0);
	setenv("SDL_VIDEODRIVER", "offscreen", 0);

	Logger::session = fopen("/dev/null", "w");
	Logger::SetLoggingLevel(LOG_INFO);
	Logger::fatalHandler = [](std::string function, std::string comment) {
		fprintf(stderr, "Fatal log line from outside input: [%s] %s\n", function.c_str(), comment.c_str());
		abort();
	};
}

const std::string& WorkDir() {
	if (workDir.empty()) {
		Setup();
		// In memory where the machine has it: settings files are synced to disk on every
		// save, which would make disk-bound targets crawl.
		char shm[] = "/dev/shm/velmora_fuzz_XXXXXX";
		char tmp[] = "/tmp/velmora_fuzz_XXXXXX";
		// mkdtemp fills in the X's in place, hence writable arrays rather than literals.
		const char* made = mkdtemp(shm);
		if (!made)
			made = mkdtemp(tmp);
		if (!made) {
			perror("mkdtemp");
			abort();
		}
		// Must be set before Remount, which calls WorkDir again: the non-empty name ends that
		// recursion.
		workDir = made;
		if (chdir(workDir.c_str()) != 0) {
			perror("chdir");
			abort();
		}
		atexit(RemoveWorkDir);
		Remount();
	}
	return workDir;
}

void Remount() {
	WorkDir();
	delete files;
	files = new FileManager();
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
	// Makes each parent in turn: "data/fuzz/a.ini" gives "data", then "data/fuzz". Starting at 1
	// skips a leading slash. Results of mkdir are ignored, as the folder often exists; a real
	// failure shows at fopen.
	for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
		mkdir(path.substr(0, pos).c_str(), 0777);
	FILE* file = fopen(path.c_str(), "wb");
	if (!file)
		return false;
	bool ok = (size == 0 || fwrite(data, 1, size, file) == size);
	// fclose comes first in the condition, so the file is closed even after a short write, and a
	// failed flush counts as failure.
	return fclose(file) == 0 && ok;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
	return WriteFile(path, (const uint8_t*)bytes.data(), bytes.size());
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
	std::ifstream in(path.c_str(), std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// Returning 0 keeps the walk going even when one entry cannot be removed.
int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
	remove(path);
	return 0;
}

}

void RemoveTree(const std::string& path) {
	// Only below the working folder.
	if (path.empty() || path[0] == '/' || path.find("..") != std::string::npos)
		abort();
	// FTW_DEPTH visits contents before their folder, which remove needs empty; FTW_PHYS keeps
	// links from being followed.
	nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

AD2D_Window* Renderer() {
	static AD2D_Window* renderer = NULL;
	if (renderer)
		return renderer;
	Setup();
	if (SDL_Init(SDL_INIT_VIDEO) != 0) {
		fprintf(stderr, "SDL: %s\n", SDL_GetError());
		abort();
	}
	SDL_Window* window = SDL_CreateWindow("fuzz", 0, 0, 256, 256, SDL_WINDOW_OPENGL);
	if (!window) {
		fprintf(stderr, "SDL window: %s\n", SDL_GetError());
		abort();
	}
	renderer = new AD2D_Window();
	if (!renderer->Create(window, 0, 0, 256, 256, 32, API_DIRECT3D)) {
		fprintf(stderr, "No Direct3D renderer\n");
		abort();
	}
	renderer->SetViewport(0, 0, 256, 256);
	return renderer;
}

int ConnectPeer(Client* client) {
	static int listener = -1;
	static std::string port;
	if (listener < 0) {
		Setup();
		listener = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in addr;
		memset(&addr, 0, sizeof(addr));
		addr.sin_family = AF_INET;
		addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t length = sizeof(addr);
		// The port is left at 0, so the system picks a free one and getsockname reads it back.
		if (listener < 0 || bind(listener, (sockaddr*)&addr, sizeof(addr)) != 0 || listen(listener, 16) != 0 ||
			getsockname(listener, (sockaddr*)&addr, &length) != 0) {
			perror("listener");
			abort();
		}
		port = std::to_string(ntohs(addr.sin_port));
		// The network thread runs the I/O service until it has nothing to do, then looks again
		// 50 ms later: kept busy, it answers every connection of every input at once.
		static auto busy = boost::asio::make_work_guard(Client::io_service);
		(void)busy;
	}
	if (!client->Connect("127.0.0.1", port.c_str()))
		return -1;
	// The connection waits in the listener's queue: taken at once.
	int fd = accept(listener, NULL, NULL);
	if (fd >= 0) {
		// Inputs of a frame or a few fit the buffer whole, so that the write never waits for the reader.
		int bytes = 1 << 20;
		setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes));
	}
	return fd;
}

void SendAndClose(int fd, const uint8_t* data, size_t size) {
	size_t sent = 0;
	while (sent < size) {
		// MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a
		// SIGPIPE that would end the process.
		ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
		if (n <= 0)
			break;
		sent += (size_t)n;
	}
	close(fd);
}

void SplitParts(const uint8_t* data, size_t size, std::string* parts, size_t count) {
	std::string text((const char*)data, size);
	size_t part = 0;
	size_t start = 0;
	for (size_t i = 0; i < count; i++)
		parts[i].clear();
	while (start <= text.size() && part < count) {
		size_t end = text.find("\n----\n", start);
		// The last part takes all that remains, separators included: "a\n----\nb\n----\nc" with
		// count 2 gives "a" and "b\n----\nc". Parts not reached stay empty.
		if (end == std::string::npos || part + 1 == count) {
			parts[part] = text.substr(start);
			break;
		}
		parts[part++] = text.substr(start, end - start);
		start = end + 6;
	}
}

}
