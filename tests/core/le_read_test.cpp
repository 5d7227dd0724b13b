/*
 * Checks that integers are put together from bytes with the lowest first, both by the free
 * functions and by LEReader, which walks a buffer. The reader moves on only when a read succeeds,
 * so a refused read can be followed by a narrower one.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/le_read.h"

namespace {

// Reads one integer of the width given; value is widened to 32 bits.
bool ReadWidth(LEReader& reader, int width, uint32_t& value) {
	// For widths 1 and 2 a refused read still sets value to 0, so callers may use it only when the
	// result is true.
	uint8_t u8 = 0;
	uint16_t u16 = 0;
	bool ok = false;
	switch (width) {
		case 1: ok = reader.U8(u8); value = u8; break;
		case 2: ok = reader.U16(u16); value = u16; break;
		case 4: ok = reader.U32(value); break;
	}
	return ok;
}

}

TEST(LEReaderTest, EachWidthReadsLowByteFirstAndRefusesAShortBuffer) {
	struct Case {
		std::vector<unsigned char> bytes;
		int width;
		bool ok;
		uint32_t value;
	};
	// 0x34, 0x12 gives 0x12 * 256 + 0x34 = 0x1234. The values with a high top bit would show a
	// wrong sign extension.
	const Case cases[] = {
		{ { 0x7F }, 1, true, 0x7F },
		{ { 0xFF, 0x01 }, 1, true, 0xFF },
		{ {}, 1, false, 0 },
		{ { 0x34, 0x12 }, 2, true, 0x1234 },
		{ { 0xFF, 0x80, 0x55 }, 2, true, 0x80FF },
		{ { 0x34 }, 2, false, 0 },
		{ { 0x78, 0x56, 0x34, 0x12 }, 4, true, 0x12345678 },
		{ { 0xFE, 0xFF, 0xFF, 0xFF }, 4, true, 0xFFFFFFFE },
		{ { 0x78, 0x56, 0x34 }, 4, false, 0 },
	};
	for (const Case& c : cases) {
		LEReader reader(c.bytes.data(), c.bytes.size());
		uint32_t value = 0xDEADBEEF;
		EXPECT_EQ(ReadWidth(reader, c.width, value), c.ok) << c.width << " from " << c.bytes.size();
		if (c.ok) {
			EXPECT_EQ(value, c.value) << c.width;
			EXPECT_EQ(reader.Pos(), (size_t)c.width);
		}
		else
			EXPECT_EQ(reader.Pos(), 0u) << "a refused read moves nothing";
		EXPECT_EQ(reader.Left(), c.bytes.size() - reader.Pos());
	}
	const unsigned char pair[] = { 0xCD, 0xAB, 0x01, 0x02, 0x03, 0x04 };
	// The free functions get no length, so the caller must make sure that two or four bytes are
	// there.
	EXPECT_EQ(ReadLE16(pair), 0xABCD);
	EXPECT_EQ(ReadLE32(pair + 2), 0x04030201u);
}

TEST(LEReaderTest, ReadsFollowOneAnotherUpToTheEnd) {
	const unsigned char bytes[] = { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08 };
	LEReader reader(bytes, sizeof(bytes));
	uint8_t u8;
	uint16_t u16;
	uint32_t u32;
	ASSERT_TRUE(reader.U8(u8));
	ASSERT_TRUE(reader.U16(u16));
	ASSERT_TRUE(reader.U32(u32));
	EXPECT_EQ(u8, 0x01);
	EXPECT_EQ(u16, 0x0302);
	EXPECT_EQ(u32, 0x07060504u);
	// One byte is left: the wider reads fail on it and the narrow one still takes it.
	EXPECT_FALSE(reader.U32(u32));
	EXPECT_FALSE(reader.U16(u16));
	EXPECT_EQ(reader.Left(), 1u);
	ASSERT_TRUE(reader.U8(u8));
	EXPECT_EQ(u8, 0x08);
	EXPECT_FALSE(reader.U8(u8));

	// A null buffer counts as empty whatever length is given.
	LEReader none(nullptr, 16);
	EXPECT_EQ(none.Left(), 0u);
	EXPECT_FALSE(none.U8(u8));
}
