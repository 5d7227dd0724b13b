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

	bool U8(uint8_t& value) { return Take(value, &Byte); }
	bool U16(uint16_t& value) { return Take(value, &ReadLE16); }
	bool U32(uint32_t& value) { return Take(value, &ReadLE32); }

	size_t Left() const { return size - pos; }
	size_t Pos() const { return pos; }

private:
	static uint8_t Byte(const unsigned char* p) { return *p; }

	// One integer of sizeof(T) bytes, when that many are left.
	template<class T>
	bool Take(T& value, T (*decode)(const unsigned char*)) {
		if (Left() < sizeof(T))
			return false;
		value = decode(data + pos);
		pos += sizeof(T);
		return true;
	}

	const unsigned char* data;
	size_t size;
	size_t pos;
};

#endif
