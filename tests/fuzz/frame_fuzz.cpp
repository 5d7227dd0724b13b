// Message framing: the length field, the checksum and the XTEA layer of a frame as it
// comes off the connection, then every field read to the end of what it holds.
//
// The first byte picks the version (a checksum above 822) and whether the frame is
// encrypted; the rest is the frame, its length field first.

#include <string>

#include "fuzz_support.h"
#include "net/network.h"

namespace {

const uint32_t key[4] = { 0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210 };

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
	fuzz::Setup();
	if (size < 1)
		return 0;
	static const uint16_t versions[] = { 822, 840, 860, 910 };
	uint16_t version = versions[data[0] & 3];
	bool encrypted = (data[0] & 4) != 0;
	uint8_t reader = data[0] >> 3;

	static NetworkMessage* plain[4];
	static NetworkMessage* crypted[4];
	NetworkMessage*& slot = (encrypted ? crypted : plain)[data[0] & 3];
	if (!slot)
		slot = (encrypted ? new NetworkMessage(version, key) : new NetworkMessage(version));
	NetworkMessage* msg = slot;

	if (!msg->ReadFrame(data + 1, (uint32_t)(size - 1)))
		return 0;

	// The readers of the packets, in a pattern the first byte chooses, until the frame ends.
	int steps = 0;
	while (!msg->EndOfPacket() && !msg->IsCorrupt() && steps++ < 70000) {
		switch ((reader + steps) % 5) {
			case 0: msg->GetU8(); break;
			case 1: msg->GetU16(); break;
			case 2: msg->GetU32(); break;
			case 3: msg->GetString(); break;
			case 4: msg->GetU64(); break;
		}
	}
	return 0;
}
