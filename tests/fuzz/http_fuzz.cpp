// HTTP answers of the update server: the answer to the pack check, then the pack and
// its signature, each read from memory by the readers the update loop hands the
// connection to; then the signature check over what arrived and over the raw parts.
// The requests and the connection itself are the updater tests' work: a connection
// costs the client tens of milliseconds of waiting, which would leave the answers
// barely explored.
//
// The input holds up to three answers, apart at lines of "----".

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "services/updater.h"

namespace {

const size_t answerCount = 3;

// An answer as it would come off the connection: whole reads up to its end.
class MemorySource : public Updater::AnswerSource {
public:
	explicit MemorySource(const std::string& bytes) : bytes(bytes), position(0) { }

	unsigned int Read(char* data, unsigned int count) override {
		size_t left = bytes.size() - position;
		unsigned int read = (unsigned int)std::min<size_t>(count, left);
		memcpy(data, bytes.data() + position, read);
		position += read;
		return read;
	}

private:
	const std::string& bytes;
	size_t position;
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	fuzz::WorkDir();
	static bool keySet = false;
	if (!keySet) {
		// A made-up key, so that a signature is read and checked all the way.
		Updater::packKey = "c5a1f8e4b2d3976a0e1f2c3d4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a6978"
			"8796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a6979";
		keySet = true;
	}

	std::string parts[answerCount];
	fuzz::SplitParts(data, size, parts, answerCount);

	Updater::running = true;
	fuzz::RemoveTree("data");
	mkdir("data", 0777);

	MemorySource check(parts[0]);
	Updater::ReadCheckAnswer(check);
	std::atomic<uint32_t> downloaded(0);
	std::atomic<uint8_t> progress(0);
	MemorySource pack(parts[1]);
	Updater::ReceiveFile(pack, "/update/data/860/update1.pak", "./data", "update1.pak", &downloaded, &progress);
	MemorySource signature(parts[2]);
	Updater::ReceiveFile(signature, "/update/data/860/update1.pak.sig", "./data", "update1.pak.sig", NULL, NULL);
	// The signature check over what arrived, and over the raw parts, which reach it
	// unframed more often.
	std::string packBytes = fuzz::ReadFile("data/update1.pak");
	std::string signatureBytes = fuzz::ReadFile("data/update1.pak.sig");
	if (!packBytes.empty() || !signatureBytes.empty())
		Updater::VerifyPack(packBytes, signatureBytes);
	Updater::VerifyPack(parts[1], parts[2]);
	return 0;
}
