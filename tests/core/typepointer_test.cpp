/*
 * Checks a cell that reads and writes the caller's variable as text, with the type chosen by name.
 * The storage must match that name: a double for float, a std::string for string, four bytes for
 * uint64. The last test covers TextString, which holds one colour byte per character.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/typepointer.h"

TEST(TypePointer, IntegerConversionsTable) {
	struct Case {
		const char* type;
		const char* input;
		const char* output;
	};
	// Values wrap to the width of the type: 300 - 256 = 44, 70000 - 65536 = 4464.
	const Case cases[] = {
		{ "uint8", "300", "44" },
		{ "uint8", "-1", "255" },
		{ "uint8", "  12abc", "12" },
		{ "uint8", "abc", "0" },
		{ "uint16", "70000", "4464" },
		{ "uint32", "4294967297", "1" },
		{ "uint32", "-1", "4294967295" },
		{ "uint64", "123456", "123456" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string(c.type) + " <- " + c.input);
		uint32_t storage = 0;
		TypePointer tp(c.type, &storage);
		tp.SetValue(c.input);
		EXPECT_EQ(tp.GetValue(), c.output);
	}
}

TEST(TypePointer, Uint64TouchesExactlyFourBytes) {
	unsigned char bytes[8];
	memset(bytes, 0xAB, sizeof(bytes));
	TypePointer tp("uint64", bytes);
	tp.SetValue("16909060");  // 0x01020304
	uint32_t value;
	memcpy(&value, bytes, 4);
	EXPECT_EQ(value, 16909060u);
	for (int i = 4; i < 8; i++)
		EXPECT_EQ(bytes[i], 0xAB) << "byte " << i;
	EXPECT_EQ(tp.GetValue(), "16909060");
}

TEST(TypePointer, FloatAndStringCells) {
	double d = 0;
	TypePointer f("float", &d);
	f.SetValue("2.5");
	EXPECT_EQ(f.GetValue(2), "2.50");
	// Zero digits selects the default format and does not round to a whole number.
	EXPECT_EQ(f.GetValue(0), "2.5");

	std::string s;
	TypePointer str("string", &s);
	str.SetValue("hello");
	EXPECT_EQ(s, "hello");
	EXPECT_EQ(str.GetValue(), "hello");
}

TEST(TypePointer, UnknownTypeIgnoresWritesAndReadsEmpty) {
	uint32_t storage = 77;
	for (const char* type : { "", "int", "UINT8" }) {
		TypePointer tp(type, &storage);
		tp.SetValue("5");
		EXPECT_EQ(storage, 77u);
		EXPECT_EQ(tp.GetValue(), "");
	}
	TypePointer empty;
	empty.SetValue("5");
	EXPECT_EQ(empty.GetValue(), "");
}

TEST(TextString, OneColourForEveryCharacter) {
	TextString ts("hello", (unsigned char)215);
	ASSERT_EQ(ts.color.size(), 5u);
	// Where char is signed, 215 reads as -41, hence the cast before comparing.
	for (char c : ts.color)
		EXPECT_EQ((unsigned char)c, 215);
	TextString copy = ts;
	EXPECT_EQ(copy.text, "hello");
	EXPECT_EQ(copy.color, ts.color);
}
