/*
 * Checks how item types are read from .dat bytes and how items behave on top of them. The first
 * tests build files byte by byte or with the generator, load them in one of three layouts and look
 * at the static type table, the header counts, the version and the warning count. Later ones load
 * eight small types and follow an item's stacking order, copying, sliding and light, and the last
 * races script calls against items freed on another thread. Types, moving items and lights are
 * shared static state, so the fixtures release the types before and after each test, and light and
 * handle counts are compared with a value taken at the start.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/allocator.h"
#include "core/filemanager.h"
#include "core/luascript.h"
#include "world/item.h"
#include "world/light.h"
#include "support/gamedata_folder.h"
#include "support/gamedata_writer.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Twelve bytes: four that the tests never look at, then four 16-bit counts. The first is the
// number of the last item, not how many there are: items start at 100, so Header(100) announces
// one item and Header(102) three.
Bytes Header(uint16_t items, uint16_t outfits = 0, uint16_t effects = 0, uint16_t missiles = 0) {
	Bytes out = { 1, 2, 3, 4 };
	gamedata::PutU16(out, items);
	gamedata::PutU16(out, outfits);
	gamedata::PutU16(out, effects);
	gamedata::PutU16(out, missiles);
	return out;
}

void Append(Bytes& out, const Bytes& more) {
	out.insert(out.end(), more.begin(), more.end());
}

// A record of one part with no flags whose single sprite id tells records apart.
Bytes PlainRecord(uint16_t spriteId) {
	// 255 ends the flag list, here at once. The seven ones are width, height, blend, xdiv, ydiv,
	// pos and anim, whose product is the number of 16-bit sprite ids that follow. A 1 by 1 type
	// has no skip byte.
	Bytes out = { 255, 1, 1, 1, 1, 1, 1, 1 };
	gamedata::PutU16(out, spriteId);
	return out;
}

// The type table is static and outlives a test, so it is emptied on both sides: a load only adds,
// and leftovers would change the sizes and lookups checked here.
class ItemTypes : public ::testing::Test {
protected:
	void SetUp() override { Item::ReleaseItems(); }
	void TearDown() override { Item::ReleaseItems(); }

	bool Load(const Bytes& bytes, DatLayout layout) {
		// Taking the address of element 0 of an empty vector is undefined, so empty input goes in
		// as NULL with size 0.
		return Item::LoadItemsFromData(bytes.empty() ? NULL : &bytes[0], (uint32_t)bytes.size(), layout, "data/test");
	}
};

typedef bool (*DatLoader)(std::string path, std::string ver);

// Picks the file loader by the same limits that GetDatLayout() is tested for below: under 860, 860
// to 909, and 910 up.
DatLoader LoaderOf(uint16_t protocol) {
	if (protocol < 860)
		return &Item::LoadItemsFromDatFIRST;
	if (protocol < 910)
		return &Item::LoadItemsFromDatSECOND;
	return &Item::LoadItemsFromDatTHIRD;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty vector,
// which then fails the comparison with the expected bytes.
Bytes ReadAll(const std::string& path) {
	std::ifstream in(path, std::ios::binary);
	return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}

// The generator's files, read through the file tree as the login steps do.
TEST_F(ItemTypes, GeneratedFilesLoadWithoutWarnings) {
	GameDataFolder folder;
	const uint16_t protocols[] = { 822, 860, 910 };
	for (uint16_t protocol : protocols)
		ASSERT_TRUE(folder.Write(protocol));
	folder.Mount();

	for (uint16_t protocol : protocols) {
		SCOPED_TRACE(protocol);
		std::string location = GameDataFolder::DataLocation(protocol);
		Item::ReleaseItems();
		ASSERT_TRUE(LoaderOf(protocol)(location + "/items.dat", location));
		EXPECT_EQ(Item::loadWarnings, 0);
		EXPECT_EQ(Item::version, location);
		EXPECT_EQ(Item::GetItemsCount(), gamedata::DEMO_LAST_ITEM);
		EXPECT_TRUE(Item::GetItemType(gamedata::ITEM_COINS)->stackable);
		// Only the third layout has a flag for animated, so the same generated item loses it in
		// the older two.
		EXPECT_EQ(Item::GetItemType(gamedata::ITEM_FIRE)->animated, protocol >= 910);
	}
}

TEST_F(ItemTypes, MissingFileOrFileTree) {
	// Nothing is mounted yet, so the load has no file tree to read from and must leave the version
	// empty.
	EXPECT_FALSE(Item::LoadItemsFromDatFIRST("./data/822/items.dat", "./data/822"));
	EXPECT_EQ(Item::version, "");

	GameDataFolder folder;
	// The data holds zero bytes, at which a plain literal would end, so the length is given: 12
	// bytes of header and a record of 10 with sprite 5.
	ASSERT_TRUE(folder.WriteFile("data/x/Nerith.dat", std::string("\x01\x02\x03\x04\x64\x00\x00\x00\x00\x00\x00\x00"
		"\xFF\x01\x01\x01\x01\x01\x01\x01\x05\x00", 22)));
	folder.Mount();
	// The folder holds only the other file name, so this load fails with one warning and adds no
	// type.
	EXPECT_FALSE(Item::LoadItemsFromDatSECOND("./data/x/items.dat", "./data/x"));
	EXPECT_EQ(Item::loadWarnings, 1);
	EXPECT_TRUE(Item::items.empty());
	// The caller falls back on the game's own name.
	EXPECT_TRUE(Item::LoadItemsFromDatSECOND("./data/x/Nerith.dat", "./data/x"));
	ASSERT_NE(Item::GetItemType(100), nullptr);
	EXPECT_EQ(Item::GetItemType(100)->m_sprPtr[0], 5);
	EXPECT_EQ(Item::version, "./data/x");
}

// The tool writes what the tests load.
TEST(GenGameData, ToolWritesTheDemoData) {
	GameDataFolder folder;
	ASSERT_FALSE(folder.root.empty());
	std::string tool = std::string(VELMORA_BINARY_DIR) + "/gen_gamedata";
	// posix_spawn() takes pointers to non-const char, hence &tool[0] and the casts. The list must
	// end in NULL.
	char* argv[] = { &tool[0], (char*)folder.root.c_str(), (char*)"854", NULL };
	pid_t pid;
	ASSERT_EQ(posix_spawn(&pid, tool.c_str(), NULL, NULL, argv, environ), 0);
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	// The exit status only means something when the process ended by itself and not by a signal,
	// so this is asserted first.
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);

	// The expected bytes come from the same encoder, run in this process. This shows that the tool
	// passes on the right data and version, not that the encoding itself is right.
	gamedata::GameData data = gamedata::MakeWorldGameData();
	EXPECT_EQ(ReadAll(folder.root + "/items.dat"), gamedata::EncodeDat(data, 854));
	EXPECT_EQ(ReadAll(folder.root + "/items.spr"), gamedata::EncodeSpr(data));

	// A version that is not a number must end in a failure status, so that a script calling the
	// tool notices.
	char* bad[] = { &tool[0], (char*)folder.root.c_str(), (char*)"abc", NULL };
	ASSERT_EQ(posix_spawn(&pid, tool.c_str(), NULL, NULL, bad, environ), 0);
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	EXPECT_NE(WEXITSTATUS(status), 0);
}

namespace {

}

// Flag 8 and flag 32 mean different things in the three layouts. The bytes that
// follow them are flags of their own in the first layout and payloads in others.
TEST_F(ItemTypes, SameBytesGiveEachLayoutsFlags) {
	// One item whose bytes are 8, 1, 2, 32, 3, 4 before the closing 255. Its last geometry byte
	// gives two frames, so two sprite ids follow, 7 and 8.
	Bytes file = Header(100);
	Append(file, { 8, 1, 2, 32, 3, 4, 255, 1, 1, 1, 1, 1, 1, 2, 7, 0, 8, 0 });

	// First layout: no flag here has a payload, so all six bytes are flags, 8 being stackable, 1
	// to 3 the top flags and 4 container.
	ASSERT_TRUE(Load(file, DAT_LAYOUT_FIRST));
	ItemType* type = Item::GetItemType(100);
	ASSERT_NE(type, nullptr);
	EXPECT_TRUE(type->stackable);
	EXPECT_FALSE(type->writeable1);
	EXPECT_TRUE(type->topItem1 && type->topItem2 && type->topItem3 && type->container);
	EXPECT_FALSE(type->animated);
	EXPECT_EQ(Item::loadWarnings, 0);

	Item::ReleaseItems();
	// Second layout: 8 is writeable1 and takes the next two bytes as its text length, low byte
	// first, so 1, 2 become 0x0201 and are no longer flags.
	ASSERT_TRUE(Load(file, DAT_LAYOUT_SECOND));
	type = Item::GetItemType(100);
	ASSERT_NE(type, nullptr);
	EXPECT_FALSE(type->stackable);
	EXPECT_TRUE(type->writeable1);
	EXPECT_EQ(type->textLength, 0x0201);
	EXPECT_FALSE(type->topItem1 || type->topItem2);
	// 32 is no flag here: nothing is read for it and 3 and 4 are flags again.
	EXPECT_TRUE(type->topItem3 && type->container);
	EXPECT_FALSE(type->animated);
	EXPECT_EQ(Item::loadWarnings, 1);

	Item::ReleaseItems();
	// Third layout: 32 is animated and takes 3 and 4 with it, so neither topItem3 nor container is
	// set and nothing is left unknown.
	ASSERT_TRUE(Load(file, DAT_LAYOUT_THIRD));
	type = Item::GetItemType(100);
	ASSERT_NE(type, nullptr);
	EXPECT_TRUE(type->writeable1);
	EXPECT_EQ(type->textLength, 0x0201);
	EXPECT_FALSE(type->topItem3 || type->container);
	EXPECT_TRUE(type->animated);
	EXPECT_EQ(Item::loadWarnings, 0);

	// However the flags are read, each layout must arrive at the same 255. A payload one byte too
	// long or short would shift the geometry and the sprite ids.
	for (DatLayout layout : { DAT_LAYOUT_FIRST, DAT_LAYOUT_SECOND, DAT_LAYOUT_THIRD }) {
		Item::ReleaseItems();
		ASSERT_TRUE(Load(file, layout));
		type = Item::GetItemType(100);
		ASSERT_EQ(type->m_sprNum, 2);
		EXPECT_EQ(type->m_sprPtr[0], 7);
		EXPECT_EQ(type->m_sprPtr[1], 8);
		EXPECT_EQ(Item::version, "data/test");
	}
}

// Every flag with its payload, written by the generator in each version's layout.
TEST_F(ItemTypes, EveryFlagAndPayloadInEveryLayout) {
	// Every payload gets a value of its own, so one stored in the wrong field shows up. Several
	// need more than 8 bits, which catches a field read as a single byte.
	gamedata::ThingRecord all;
	all.ground = true; all.speed = 0x1234;
	all.topItem1 = all.topItem2 = all.topItem3 = all.container = all.stackable = true;
	all.ladder = all.useable = all.writeable1 = true; all.textLength = 300;
	all.fluid = all.multiType = all.blocking = all.notMoveable = all.blockMissiles = true;
	all.blockPathFind = all.pickupable = all.wall = all.horizontal = all.vertical = true;
	all.rotateable = all.light = true; all.lightRadius = 7; all.lightColor = 0x01D7;
	// 0xFFF8 is -8 in 16 bits. The type keeps the raw unsigned value, as the check further down
	// expects.
	all.hole = all.hasOffset = true; all.xOffset = 8; all.yOffset = 0xFFF8;
	all.hasHeight = true; all.height = 16;
	all.drawWithHeightOffset = all.idleAnimated = all.minimap = true; all.minimapColor = 0x2A;
	all.action = true; all.actionType = 0xBEEF; all.floorChange = true;
	all.sprites = { 5 };
	// Both writeable flags store their payload in textLength, so the second needs a record of its
	// own to be told from the first.
	gamedata::ThingRecord writeable2;
	writeable2.writeable2 = true; writeable2.textLength = 77; writeable2.sprites = { 6 };

	for (uint16_t protocol : { 822, 860, 910 }) {
		SCOPED_TRACE(protocol);
		gamedata::GameData data;
		data.items = { all, writeable2 };
		Item::ReleaseItems();
		// Writer and reader choose the layout from the same protocol number. A mismatch would read
		// payloads as flags.
		ASSERT_TRUE(Load(gamedata::EncodeDat(data, protocol), Item::GetDatLayout(protocol)));
		EXPECT_EQ(Item::loadWarnings, 0);

		ItemType* t = Item::GetItemType(100);
		ASSERT_NE(t, nullptr);
		EXPECT_TRUE(t->ground && t->topItem1 && t->topItem2 && t->topItem3 && t->container);
		EXPECT_TRUE(t->stackable && t->ladder && t->useable && t->writeable1 && !t->writeable2);
		EXPECT_TRUE(t->fluid && t->multiType && t->blocking && t->notMoveable && t->blockMissiles);
		EXPECT_TRUE(t->blockPathFind && t->pickupable && t->wall && t->horizontal && t->vertical);
		EXPECT_TRUE(t->rotateable && t->light && t->hole && t->hasOffset && t->hasHeight);
		EXPECT_TRUE(t->drawWithHeightOffset && t->idleAnimated && t->minimap && t->action && t->floorChange);
		EXPECT_EQ(t->speed, 0x1234);
		EXPECT_EQ(t->textLength, 300);
		EXPECT_EQ(t->lightRadius, 7);
		EXPECT_EQ(t->lightColor, 0x01D7);
		EXPECT_EQ(t->xOffset, 8);
		EXPECT_EQ(t->yOffset, 0xFFF8);
		EXPECT_EQ(t->height, 16);
		EXPECT_EQ(t->minimapColor, 0x2A);
		EXPECT_EQ(t->actionType, 0xBEEF);
		ASSERT_EQ(t->m_sprNum, 1);
		EXPECT_EQ(t->m_sprPtr[0], 5);

		t = Item::GetItemType(101);
		ASSERT_NE(t, nullptr);
		EXPECT_TRUE(t->writeable2 && !t->writeable1);
		EXPECT_EQ(t->textLength, 77);
		EXPECT_EQ(t->m_sprPtr[0], 6);
	}
}

// A record that starts with 255 must leave each flag false and each payload 0, so a type never
// holds values that the file did not set.
TEST_F(ItemTypes, EmptyFlagListGivesNoFlags) {
	Bytes file = Header(100);
	Append(file, PlainRecord(9));
	ASSERT_TRUE(Load(file, DAT_LAYOUT_THIRD));
	ItemType* t = Item::GetItemType(100);
	ASSERT_NE(t, nullptr);
	const bool flags[] = { t->ground, t->topItem1, t->topItem2, t->topItem3, t->container,
		t->stackable, t->ladder, t->useable, t->writeable1, t->writeable2, t->fluid, t->multiType,
		t->blocking, t->notMoveable, t->blockMissiles, t->blockPathFind, t->pickupable, t->wall,
		t->horizontal, t->vertical, t->rotateable, t->light, t->hole, t->hasOffset, t->hasHeight,
		t->drawWithHeightOffset, t->idleAnimated, t->minimap, t->action, t->floorChange, t->animated };
	for (bool flag : flags)
		EXPECT_FALSE(flag);
	EXPECT_EQ(t->speed + t->height + t->xOffset + t->yOffset + t->lightColor + t->lightRadius +
		t->minimapColor + t->textLength + t->actionType, 0);
	EXPECT_EQ(t->m_width, 1);
	EXPECT_EQ(t->m_skip, 0);
}

// Only types of more than one part carry the extra byte after width and height.
TEST_F(ItemTypes, SkipByteOnlyForLargerTypes) {
	struct Case { uint8_t width, height; bool hasSkip; };
	const Case cases[] = { { 1, 1, false }, { 1, 2, true }, { 2, 1, true }, { 2, 2, true } };
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << int(c.width) << "x" << int(c.height));
		Bytes file = Header(101);
		Append(file, { 255, c.width, c.height });
		if (c.hasSkip)
			file.push_back(42);
		Append(file, { 1, 1, 1, 1, 1 });
		// One sprite id per part, counting from 10: a 2 by 2 type has 10 to 13. With the skip byte
		// missed, 42 would be taken for the blend count and the rest would shift.
		for (int i = 0; i < c.width * c.height; i++)
			gamedata::PutU16(file, (uint16_t)(10 + i));
		Append(file, PlainRecord(99));

		Item::ReleaseItems();
		ASSERT_TRUE(Load(file, DAT_LAYOUT_SECOND));
		EXPECT_EQ(Item::loadWarnings, 0);
		ItemType* t = Item::GetItemType(100);
		ASSERT_NE(t, nullptr);
		EXPECT_EQ(t->m_skip, c.hasSkip ? 42 : 0);
		ASSERT_EQ(t->m_sprNum, c.width * c.height);
		EXPECT_EQ(t->m_sprPtr[t->m_sprNum - 1], 10 + t->m_sprNum - 1);
		// The next record is read from the right place.
		ASSERT_NE(Item::GetItemType(101), nullptr);
		EXPECT_EQ(Item::GetItemType(101)->m_sprPtr[0], 99);
	}
}

// The header announces no item and one outfit, yet all four records are read and numbered 100 to
// 103. The counts are kept as written, but neither limit the reading nor move the first number.
TEST_F(ItemTypes, NumberingStartsAt100WhateverTheCounts) {
	Bytes file = Header(0, 1, 0, 0);
	for (uint16_t i = 0; i < 4; i++)
		Append(file, PlainRecord(i + 1));
	ASSERT_TRUE(Load(file, DAT_LAYOUT_FIRST));
	EXPECT_EQ(Item::items.size(), 4u);
	EXPECT_EQ(Item::GetItemType(99), nullptr);
	EXPECT_EQ(Item::GetItemType(0), nullptr);
	EXPECT_EQ(Item::GetItemType(104), nullptr);
	for (uint16_t i = 0; i < 4; i++)
		EXPECT_EQ(Item::GetItemType(100 + i)->m_sprPtr[0], i + 1);
	EXPECT_EQ(Item::GetItemsCount(), 0);
	EXPECT_EQ(Item::GetCreaturesCount(), 1);
}

// A file cut anywhere inside its last record keeps the records before it.
TEST_F(ItemTypes, TruncatedLastRecordLeavesTheOthers) {
	Bytes file = Header(102);
	Append(file, PlainRecord(1));
	Append(file, PlainRecord(2));
	// Where the third record begins. The cuts start one byte later, since a file ending exactly
	// here would hold two whole records and give no warning.
	size_t last = file.size();
	// Light with its two payloads, then a 2x2 geometry with the skip byte.
	Append(file, { 21, 5, 0, 7, 0, 255, 2, 2, 0, 1, 1, 1, 1, 1, 1, 0, 2, 0, 3, 0, 4, 0 });

	// The last record has 22 bytes, so 21 cuts fall in the light payloads, the geometry, the skip
	// byte and the sprite ids. Each must drop the half-read type, keep the two before it, warn
	// once and still return true.
	for (size_t cut = last + 1; cut < file.size(); cut++) {
		SCOPED_TRACE(cut - last);
		Bytes shortFile(file.begin(), file.begin() + cut);
		Item::ReleaseItems();
		EXPECT_TRUE(Load(shortFile, DAT_LAYOUT_SECOND));
		EXPECT_EQ(Item::items.size(), 2u);
		EXPECT_EQ(Item::GetItemType(101)->m_sprPtr[0], 2);
		EXPECT_EQ(Item::GetItemType(102), nullptr);
		EXPECT_EQ(Item::loadWarnings, 1);
	}

	Item::ReleaseItems();
	EXPECT_TRUE(Load(file, DAT_LAYOUT_SECOND));
	EXPECT_EQ(Item::items.size(), 3u);
	EXPECT_EQ(Item::GetItemType(102)->lightRadius, 5);
	EXPECT_EQ(Item::loadWarnings, 0);
}

TEST_F(ItemTypes, TypeClaimingMoreSpritesThanTheFileStopsTheLoad) {
	Bytes file = Header(101);
	Append(file, PlainRecord(1));
	// 255 to the seventh sprites: far beyond 16 bits and the file.
	Append(file, { 255, 255, 255, 0, 255, 255, 255, 255, 255, 1, 0 });
	Append(file, PlainRecord(3));
	// The load still counts as a success and keeps the first type. The record after the bad one is
	// not read, since where it starts depends on a sprite count that cannot be true.
	EXPECT_TRUE(Load(file, DAT_LAYOUT_FIRST));
	EXPECT_EQ(Item::items.size(), 1u);
	EXPECT_NE(Item::GetItemType(100), nullptr);
	EXPECT_EQ(Item::loadWarnings, 1);
}

TEST_F(ItemTypes, ZeroCountsAreRaisedToOne) {
	Bytes file = Header(100);
	// Blend, ydiv and anim are 0, which makes the product of the counts 0.
	Append(file, { 255, 1, 1, 0, 1, 0, 1, 0 });
	Append(file, PlainRecord(4));
	ASSERT_TRUE(Load(file, DAT_LAYOUT_SECOND));
	ItemType* t = Item::GetItemType(100);
	ASSERT_NE(t, nullptr);
	// The file holds no sprite ids for such a type.
	EXPECT_EQ(t->m_sprNum, 0);
	EXPECT_EQ(t->m_blend, 1);
	EXPECT_EQ(t->m_ydiv, 1);
	EXPECT_EQ(t->m_anim, 1);
	// One warning for each count raised. The sprite number is taken before the raising, or the
	// next record's first bytes would be read as sprite ids.
	EXPECT_EQ(Item::loadWarnings, 3);
	EXPECT_EQ(Item::GetItemType(101)->m_sprPtr[0], 4);
}

TEST_F(ItemTypes, LoadingAddsToTheTableUntilReleased) {
	Bytes big = Header(102);
	for (uint16_t i = 0; i < 3; i++)
		Append(big, PlainRecord(10 + i));
	Bytes small = Header(100, 4, 5, 6);
	Append(small, PlainRecord(20));

	// The larger file goes first. The second one replaces type 100, leaves 101 and 102 in place,
	// and brings its own counts and version.
	ASSERT_TRUE(Load(big, DAT_LAYOUT_FIRST));
	ASSERT_TRUE(Item::LoadItemsFromData(&small[0], (uint32_t)small.size(), DAT_LAYOUT_FIRST, "other"));
	EXPECT_EQ(Item::GetItemType(100)->m_sprPtr[0], 20);
	EXPECT_EQ(Item::GetItemType(102)->m_sprPtr[0], 12);
	EXPECT_EQ(Item::GetEffectsCount(), 5);
	EXPECT_EQ(Item::version, "other");

	Item::ReleaseItems();
	EXPECT_TRUE(Item::items.empty());
	EXPECT_EQ(Item::GetItemsCount() + Item::GetCreaturesCount() + Item::GetEffectsCount() + Item::GetDistancesCount(), 0);
	EXPECT_EQ(Item::version, "");
	EXPECT_EQ(Item::GetItemType(100), nullptr);
}

TEST_F(ItemTypes, ShortHeaderIsRefused) {
	Bytes file = Header(100);
	// One byte short of the 12 that a header needs.
	file.resize(11);
	Bytes good = Header(100);
	Append(good, PlainRecord(1));
	ASSERT_TRUE(Load(good, DAT_LAYOUT_FIRST));
	// A refused load must not touch the table, so the type from the good file is still found
	// afterwards.
	EXPECT_FALSE(Load(file, DAT_LAYOUT_FIRST));
	EXPECT_FALSE(Load(Bytes(), DAT_LAYOUT_FIRST));
	EXPECT_NE(Item::GetItemType(100), nullptr);
}

// The pairs 859 and 860, and 909 and 910, stand on either side of the two limits, where a wrong
// comparison would show.
TEST(ItemLayouts, ProtocolVersionsChooseTheLayout) {
	EXPECT_EQ(Item::GetDatLayout(822), DAT_LAYOUT_FIRST);
	EXPECT_EQ(Item::GetDatLayout(854), DAT_LAYOUT_FIRST);
	EXPECT_EQ(Item::GetDatLayout(859), DAT_LAYOUT_FIRST);
	EXPECT_EQ(Item::GetDatLayout(860), DAT_LAYOUT_SECOND);
	EXPECT_EQ(Item::GetDatLayout(870), DAT_LAYOUT_SECOND);
	EXPECT_EQ(Item::GetDatLayout(909), DAT_LAYOUT_SECOND);
	EXPECT_EQ(Item::GetDatLayout(910), DAT_LAYOUT_THIRD);
}

// The demo data loads cleanly in every version's layout and keeps its numbers.
TEST_F(ItemTypes, GeneratedDataLoadsInEveryLayout) {
	gamedata::GameData data = gamedata::MakeDemoGameData();
	for (uint16_t protocol : { 822, 840, 842, 850, 854, 860, 870, 910 }) {
		SCOPED_TRACE(protocol);
		Item::ReleaseItems();
		ASSERT_TRUE(Load(gamedata::EncodeDat(data, protocol), Item::GetDatLayout(protocol)));
		EXPECT_EQ(Item::loadWarnings, 0);
		EXPECT_EQ(Item::GetItemsCount(), gamedata::DEMO_LAST_ITEM);
		EXPECT_EQ(Item::GetCreaturesCount(), gamedata::DEMO_OUTFITS);
		EXPECT_EQ(Item::GetEffectsCount(), gamedata::DEMO_EFFECTS);
		EXPECT_EQ(Item::GetDistancesCount(), gamedata::DEMO_MISSILES);
		// Items run from 100 to the last number inclusive, so there are last - 99 of them. The
		// other three kinds are plain counts.
		EXPECT_EQ(Item::items.size(), (size_t)(gamedata::DEMO_LAST_ITEM - 99 + gamedata::DEMO_OUTFITS +
			gamedata::DEMO_EFFECTS + gamedata::DEMO_MISSILES));

		EXPECT_EQ(Item::GetItemType(gamedata::ITEM_MUD)->speed, 250);
		EXPECT_TRUE(Item::GetItemType(gamedata::ITEM_COINS)->stackable);
		EXPECT_TRUE(Item::GetItemType(gamedata::ITEM_FLASK)->fluid);
		EXPECT_TRUE(Item::GetItemType(gamedata::ITEM_SPLASH)->multiType);
		EXPECT_EQ(Item::GetItemType(gamedata::ITEM_TREE)->m_width, 2);
		EXPECT_EQ(Item::GetItemType(gamedata::ITEM_TORCH)->lightColor, 206);
		EXPECT_TRUE(Item::GetItemType(gamedata::ITEM_BACKPACK)->container);
		EXPECT_EQ(Item::GetItemType(gamedata::ITEM_FIRE)->animated, protocol >= 910);
		EXPECT_EQ(Item::GetItemType(gamedata::ITEM_FIRE)->m_anim, 3);
		EXPECT_TRUE(Item::GetItemType(gamedata::ITEM_BOOK)->writeable1);

		// The kinds share one run of numbers: outfits follow the last item, effects follow the
		// outfits and missiles the effects. Each lookup adds up the counts before its kind, and
		// within a kind numbers start at 1.
		ItemType* citizen = Item::GetItemType(Item::GetItemsCount() + gamedata::OUTFIT_CITIZEN);
		ASSERT_NE(citizen, nullptr);
		EXPECT_EQ(citizen->m_blend, 2);
		EXPECT_EQ(citizen->m_ydiv, 3);
		EXPECT_EQ(citizen->m_pos, 2);
		ItemType* horse = Item::GetItemType(Item::GetItemsCount() + gamedata::OUTFIT_HORSE);
		EXPECT_TRUE(horse->hasOffset);
		ItemType* explosion = Item::GetItemType(Item::GetItemsCount() + Item::GetCreaturesCount() + gamedata::EFFECT_EXPLOSION);
		EXPECT_TRUE(explosion->light);
		ItemType* arrow = Item::GetItemType(Item::GetItemsCount() + Item::GetCreaturesCount() +
			Item::GetEffectsCount() + gamedata::MISSILE_ARROW);
		EXPECT_EQ(arrow->m_xdiv, 3);
		EXPECT_EQ(arrow->m_ydiv, 3);
		// Sprite ids count from 1, so the last valid one equals the number of pictures. An id of 0
		// or one past the end would have no picture.
		for (ItemTypesMap::iterator it = Item::items.begin(); it != Item::items.end(); it++)
			for (uint16_t i = 0; i < it->second->m_sprNum; i++)
				EXPECT_TRUE(it->second->m_sprPtr[i] >= 1 && it->second->m_sprPtr[i] <= data.pictures.size());
	}
}


// Loads eight types numbered 100 to 107 in the order of data.items, and the tests use these
// numbers directly. A new type belongs at the end, or the case tables point at the wrong ones.
class Items : public ::testing::Test {
protected:
	void SetUp() override {
		Item::ReleaseItems();
		gamedata::GameData data;
		gamedata::ThingRecord ground, top13, top2, plain, torch, dark, point, wide;
		ground.ground = true; ground.speed = 150;
		top13.topItem1 = true; top13.topItem3 = true;
		top2.topItem2 = true;
		torch.light = true; torch.lightRadius = 6; torch.lightColor = 206;
		dark.light = true; dark.lightRadius = 6; dark.lightColor = 0;
		point.light = true; point.lightRadius = 0; point.lightColor = 206;
		// Both values are wider than a byte. A light keeps only the low byte, so they become level
		// 3 and colour 0xD7.
		wide.light = true; wide.lightRadius = 0x0203; wide.lightColor = 0x01D7;
		data.items = { ground, top13, top2, plain, torch, dark, point, wide };
		for (gamedata::ThingRecord& t : data.items)
			t.sprites = { 1 };
		std::vector<uint8_t> file = gamedata::EncodeDat(data, 860);
		ASSERT_TRUE(Item::LoadItemsFromData(&file[0], (uint32_t)file.size(), DAT_LAYOUT_SECOND, "x"));
	}
	void TearDown() override {
		Item::ReleaseItems();
		Item::ClearMovingItems();
	}
};

TEST_F(Items, GroundAndTopOrder) {
	struct Case { uint16_t id; bool ground; uint8_t order; };
	// Type 101 has topItem1 and topItem3, and the lower one decides its order. 99 and 500 have no
	// type: such an item is neither ground nor on top, and calling it gives NULL.
	const Case cases[] = { { 100, true, 0 }, { 101, false, 1 }, { 102, false, 2 }, { 103, false, 0 }, { 99, false, 0 }, { 500, false, 0 } };
	for (const Case& c : cases) {
		Item item;
		item.SetID(c.id);
		EXPECT_EQ(item.IsGround(), c.ground) << c.id;
		EXPECT_EQ(item.GetTopOrder(), c.order) << c.id;
		EXPECT_EQ(item() != NULL, c.id >= 100 && c.id <= 107) << c.id;
	}
}

TEST_F(Items, CopyTakesTypeCountGlowAndPlace) {
	Item source;
	source.SetID(101);
	source.SetCount(7);
	source.SetShine(0x01FF8000);
	source.pos = Position(10, 20, 7);
	source.oldPos = Position(9, 20, 7);
	source.newPos = Position(11, 20, 7);
	source.step = -0.5f;

	// The copy starts at rest: the old and new places, the step and the light stay at their
	// defaults, so it does not join in the source's slide.
	Item copy(&source);
	EXPECT_EQ(copy.GetID(), 101);
	EXPECT_EQ(copy.GetCount(), 7);
	EXPECT_EQ(copy.GetShine(), 0x01FF8000u);
	EXPECT_EQ(copy.pos, Position(10, 20, 7));
	EXPECT_EQ(copy.oldPos, Position());
	EXPECT_EQ(copy.newPos, Position());
	EXPECT_EQ(copy.step, 0.0f);
	EXPECT_EQ(copy.light, nullptr);
}

TEST_F(Items, StepOffsetFollowsTheSlide) {
	Item item;
	item.oldPos = Position(10, 10, 7);
	item.pos = Position(11, 8, 7);
	item.step = -0.25f;
	float x = 0, y = 0;
	// The offset is the move times the step: x is (11 - 10) * -0.25 = -0.25 and y is (8 - 10) *
	// -0.25 = 0.5. The item shows at (10.75, 8.5), still on its way from (10, 10).
	item.GetStepOffset(x, y);
	EXPECT_FLOAT_EQ(x, -0.25f);
	EXPECT_FLOAT_EQ(y, 0.5f);
}

// A slide of step -1 at factor 0.1 takes two passes and leaves the set on the third.
TEST_F(Items, MovingItemsStepAndLeaveOnSchedule) {
	Item sliding, resting;
	sliding.step = -1.0f;
	resting.step = 0.0f;
	Item::AddMovingItem(&sliding);
	Item::AddMovingItem(&resting);

	// A pass adds five times the factor to the step, here 0.5. An item whose step is already 0
	// when the pass reaches it leaves the set.
	Item::CheckMovingItems(0.1f);
	EXPECT_FLOAT_EQ(sliding.step, -0.5f);
	EXPECT_EQ(Item::movingItems.count(&resting), 0u);
	EXPECT_EQ(Item::movingItems.count(&sliding), 1u);

	// Adding it again changes nothing and does not restart the slide.
	Item::AddMovingItem(&sliding);
	EXPECT_EQ(Item::movingItems.size(), 1u);
	EXPECT_FLOAT_EQ(sliding.step, -0.5f);

	// The step reaches 0 in this pass, but the item stays listed until the next one finds it at
	// rest.
	Item::CheckMovingItems(0.1f);
	EXPECT_EQ(sliding.step, 0.0f);
	EXPECT_EQ(Item::movingItems.count(&sliding), 1u);

	Item::CheckMovingItems(0.1f);
	EXPECT_TRUE(Item::movingItems.empty());
}

TEST_F(Items, OvershootStopsAtZero) {
	Item item;
	item.step = -0.1f;
	Item::AddMovingItem(&item);
	// -0.1 + 5 * 1.0 would be 4.9, so the step is held at 0 and the item does not slide past its
	// tile.
	Item::CheckMovingItems(1.0f);
	EXPECT_EQ(item.step, 0.0f);
}

TEST_F(Items, DeletedItemLeavesTheSet) {
	Item* item = new Item;
	item->step = -1.0f;
	Item::AddMovingItem(item);
	Item::AddMovingItem(NULL);
	// Deleting an item must also take it out of the set, or the next pass would write to freed
	// memory.
	delete item;
	EXPECT_EQ(Item::movingItems.count(item), 0u);
	// The null entry goes on the next pass, nothing is touched.
	Item::CheckMovingItems(0.1f);
	EXPECT_TRUE(Item::movingItems.empty());
}

// An item owns its light and is a key of the moving set, so it is never copied.
static_assert(!std::is_copy_constructible<Item>::value && !std::is_copy_assignable<Item>::value,
	"items are not copied");

TEST_F(Items, LightComesFromTheTypeAndGoesWithTheItem) {
	struct Case { uint16_t id; bool lit; uint8_t color; uint8_t level; };
	const Case cases[] = {
		{ 104, true, 206, 6 },
		{ 105, false, 0, 0 },		// colour 0
		{ 106, false, 0, 0 },		// radius 0
		{ 107, true, 0xD7, 0x03 },	// the low byte of each
		{ 103, false, 0, 0 },		// a type without light
		{ 900, false, 0, 0 },		// no type at all
	};
	// Lights are counted in one list for the whole program, so the test compares with the count
	// from before its own items.
	const size_t before = Lights::GetStaticLightsCount();
	for (const Case& c : cases) {
		SCOPED_TRACE(c.id);
		Item* item = new Item;
		item->SetID(c.id);
		// Twice: the second call replaces the light rather than adding one.
		item->SetLight();
		item->SetLight();
		ASSERT_EQ(item->light != NULL, c.lit);
		EXPECT_EQ(Lights::GetStaticLightsCount(), before + (c.lit ? 1 : 0));
		if (c.lit) {
			// The light must point back at its own item and hold the low bytes of the type's
			// values.
			StaticItemLight* light = dynamic_cast<StaticItemLight*>(item->light);
			ASSERT_NE(light, nullptr);
			EXPECT_EQ(light->item, item);
			EXPECT_EQ(light->color, c.color);
			EXPECT_EQ(light->level, c.level);
		}
		delete item;
		EXPECT_EQ(Lights::GetStaticLightsCount(), before);
	}

	// An item whose type changes to one without light loses it.
	Item item;
	item.SetID(104);
	item.SetLight();
	// SetID() alone leaves the light as it was. The SetLight() after it compares with the new type
	// and drops the light.
	item.SetID(100);
	item.SetLight();
	EXPECT_EQ(item.light, nullptr);
	EXPECT_EQ(Lights::GetStaticLightsCount(), before);
}

namespace {

// How long the handle test runs: VELMORA_HANDLE_RACE_SECONDS, 3 s when unset.
int HandleRaceSeconds() {
	const char* text = getenv("VELMORA_HANDLE_RACE_SECONDS");
	// atoi() gives 0 for text that is not a number, so that, zero and negative values all fall
	// back on 3 seconds.
	int seconds = (text ? atoi(text) : 0);
	return (seconds > 0 ? seconds : 3);
}

}

// A script's calls on an item's number while the receive loop frees items on its own
// thread: each call either reaches the live item or finds nothing, never one being freed.
TEST(ItemHandles, ShineCallsRaceItemsFreedOnAnotherThread) {
	size_t handles = LuaScript::GetHandlesCount();
	lua_State* L = luaL_newstate();
	ASSERT_NE(L, nullptr);
	Item::LuaRegisterFunctions(L);

	// The only thing handed between the threads, a double because that is what a Lua number is. It
	// stays 0 until the first item is registered.
	std::atomic<double> number(0.0);
	std::atomic<bool> stop(false);
	std::atomic<long> freed(0);
	std::thread receiver([&] {
		while (!stop) {
			Item* item = new(M_PLACE) Item();
			// The shine is set before the number is handed out, so the script cannot reach a live
			// item whose shine is still 0.
			item->SetShine(7);
			number = LuaScript::RegisterHandle(item, Item::luaKind);
			// A short while for the script to meet the item alive, then it goes.
			for (volatile int i = 0; i < (int)(freed % 64); i++) { }
			// No separate call gives the number back: deleting the item must do that, and the
			// handle count at the end depends on it.
			delete_debug(item, M_PLACE);
			freed++;
		}
	});

	long calls = 0;
	long reached = 0;
	std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now() + std::chrono::seconds(HandleRaceSeconds());
	while (std::chrono::steady_clock::now() < end) {
		for (int i = 0; i < 100; i++, calls++) {
			// Read once, so that both calls aim at the same item. It may be freed before the first
			// call or between the two.
			double n = number;
			lua_getglobal(L, "setItemShine");
			lua_pushnumber(L, n);
			lua_pushnumber(L, 9);
			// A number whose item is gone must not raise a script error either: the call returns
			// normally and does nothing.
			ASSERT_EQ(lua_pcall(L, 2, 0, 0), 0);
			lua_getglobal(L, "getItemShine");
			lua_pushnumber(L, n);
			ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
			double shine = lua_tonumber(L, -1);
			lua_pop(L, 1);
			// The shine of a live item (either value), or none for a freed one.
			ASSERT_TRUE(shine == 0 || shine == 7 || shine == 9) << shine;
			// Counts the calls that met a living item. With none, or with nothing freed, the race
			// would not have been tested, so both are checked at the end.
			reached += (shine != 0);
		}
	}
	// The receiver ends its round and deletes its last item before the join returns, so the handle
	// count is final when it is compared.
	stop = true;
	receiver.join();
	lua_close(L);

	EXPECT_GT(freed.load(), 0);
	EXPECT_GT(reached, 0);
	// Every freed item's number went with it.
	EXPECT_EQ(LuaScript::GetHandlesCount(), handles);
}
