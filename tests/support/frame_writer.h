#ifndef __TESTS_SUPPORT_FRAME_WRITER_H_
#define __TESTS_SUPPORT_FRAME_WRITER_H_

// The bytes of a server's frames, written in the server's byte order: what the
// tests, the fuzz seeds and the benchmarks send to the protocol object.

#include <cstdint>
#include <string>
#include <vector>

#include "core/position.h"

namespace framewriter {

typedef std::vector<uint8_t> Bytes;

struct Writer {
	Bytes bytes;
	Writer& U8(uint8_t v) { bytes.push_back(v); return *this; }
	Writer& U16(uint16_t v) { U8(v & 0xFF); return U8(v >> 8); }
	Writer& U32(uint32_t v) { U16(v & 0xFFFF); return U16(v >> 16); }
	Writer& U64(uint32_t low, uint32_t high) { U32(low); return U32(high); }
	Writer& Str(const std::string& s) {
		U16((uint16_t)s.size());
		bytes.insert(bytes.end(), s.begin(), s.end());
		return *this;
	}
	Writer& Pos(uint16_t x, uint16_t y, uint8_t z) { U16(x); U16(y); return U8(z); }
	Writer& Pos(Position p) { return Pos((uint16_t)p.x, (uint16_t)p.y, (uint8_t)p.z); }
	Writer& Raw(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); return *this; }
};

}

#endif
