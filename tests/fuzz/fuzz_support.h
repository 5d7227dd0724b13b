#ifndef __TESTS_FUZZ_FUZZ_SUPPORT_H_
#define __TESTS_FUZZ_FUZZ_SUPPORT_H_

// What every fuzz target shares: a quiet but complete log, a private working
// folder with a file tree over it, and a renderer made once per process.
// Per-input work must stay small, so everything here is set up on first use
// and reused by every later input.

#include <cstddef>
#include <cstdint>
#include <string>

class AD2D_Window;
class Client;

namespace fuzz {

// Opens the log on /dev/null, so that every line is formatted as in the client,
// and makes a fatal line abort: nothing from outside may end the process.
void Setup();

// A fresh temporary folder, made the working directory of the process on first use,
// with a file tree mounted over it. Removed at exit.
const std::string& WorkDir();

// Builds the file tree over the working folder again, after files were written.
void Remount();

// Writes bytes to a path below the working folder, creating its folders.
bool WriteFile(const std::string& path, const uint8_t* data, size_t size);
bool WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// Removes a folder below the working folder with everything in it.
void RemoveTree(const std::string& path);

// A renderer of the software Direct3D device on an offscreen window, made once.
// Images, fonts and skins need it to make textures.
AD2D_Window* Renderer();

// Connects a client to a listener on the loopback made once per process and gives the
// server's end of the connection, or -1. What is written to it and the close that follows
// are what the client then reads.
int ConnectPeer(Client* client);
// Writes every byte to a descriptor and closes it: the peer reads them, then the end.
void SendAndClose(int fd, const uint8_t* data, size_t size);

// Splits an input into parts at lines that hold only "----", so that one input can
// carry several files of a format.
void SplitParts(const uint8_t* data, size_t size, std::string* parts, size_t count);

}

#endif
