#ifndef __LE_READ_H_
#define __LE_READ_H_

#include <cstddef>
#include <cstdint>

// Little-endian integers of data files, packs, sound headers and packets. The plain reads take
// a pointer whose bytes the caller has already checked to be there.
inline uint16_t ReadLE16(const unsigned char* p) {
	return (uint16_t)(p[0] | (p[1] << 8));
}

inline uint32_t ReadLE32(const unsigned char* p) {
	return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Reads little-endian integers one after another from bytes that come from outside: a read that
// would pass the end fails and leaves the position where it was.
class LEReader {
public:
	LEReader(const unsigned char* data, size_t size) : data(data), size(data ? size : 0), pos(0) { }

	bool U8(uint8_t& value) {
		if (Left() < 1)
			return false;
		value = data[pos++];
		return true;
	}

	bool U16(uint16_t& value) {
		if (Left() < 2)
			return false;
		value = ReadLE16(data + pos);
		pos += 2;
		return true;
	}

	bool U32(uint32_t& value) {
		if (Left() < 4)
			return false;
		value = ReadLE32(data + pos);
		pos += 4;
		return true;
	}

	size_t Left() const { return size - pos; }
	size_t Pos() const { return pos; }

private:
	const unsigned char* data;
	size_t size;
	size_t pos;
};

#endif
