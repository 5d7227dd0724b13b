#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>


#include "media/ad2d.h"
#include "world/outfit.h"
#include "world/sprites.h"
#include "support/gl_window.h"
#include "support/gamedata_folder.h"
#include "support/gamedata_writer.h"
#include "support/picture.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// A sprite file of raw records: the table holds the offset of each, or 0 for
// an empty slot.
Bytes SpriteFile(const std::vector<Bytes>& records) {
	Bytes out = { 0, 0, 0, 0 };
	gamedata::PutU16(out, (uint16_t)records.size());
	uint32_t offset = 6 + 4 * (uint32_t)records.size();
	for (const Bytes& record : records) {
		gamedata::PutU32(out, record.empty() ? 0 : offset);
		offset += (uint32_t)record.size();
	}
	for (const Bytes& record : records)
		out.insert(out.end(), record.begin(), record.end());
	return out;
}

// A record with the given run bytes: colour key, size, runs.
Bytes Record(const Bytes& runs) {
	Bytes out = { 255, 0, 255 };
	gamedata::PutU16(out, (uint16_t)runs.size());
	out.insert(out.end(), runs.begin(), runs.end());
	return out;
}

Bytes Runs(uint16_t transparent, const std::vector<Bytes>& pixels) {
	Bytes out;
	gamedata::PutU16(out, transparent);
	gamedata::PutU16(out, (uint16_t)pixels.size());
	for (const Bytes& p : pixels)
		out.insert(out.end(), p.begin(), p.end());
	return out;
}

class SpritesTest : public ::testing::Test {
protected:
	void TearDown() override {
		Sprites::ReleaseSprites();
		Sprites::ReleaseSpritesData();
	}

	bool Load(const Bytes& file) {
		unsigned char* data = new unsigned char[file.size()];
		memcpy(data, &file[0], file.size());
		return Sprites::LoadSpritesFromData(data, (uint32_t)file.size(), "data/test");
	}

	std::vector<uint8_t> Decode(uint16_t id, bool colorTemplate, bool* found = NULL) {
		std::vector<uint8_t> rgba(Sprites::spriteBytes, 0xAA);
		bool ok = Sprites::DecodeSprite(id, colorTemplate, &rgba[0]);
		if (found)
			*found = ok;
		return rgba;
	}

	static Bytes Pixel(const std::vector<uint8_t>& rgba, int x, int y) {
		const uint8_t* p = &rgba[(y * 32 + x) * 4];
		return Bytes(p, p + 4);
	}

	static bool AllTransparent(const std::vector<uint8_t>& rgba) {
		for (size_t i = 0; i < rgba.size(); i++)
			if (rgba[i] != 0)
				return false;
		return true;
	}
};

}

TEST_F(SpritesTest, EmptyAndMissingSprites) {
	ASSERT_TRUE(Load(SpriteFile({ Record({}), Bytes(), Record(Runs(0, { { 9, 9, 9 } })) })));
	EXPECT_EQ(Sprites::version, "data/test");
	EXPECT_EQ(Sprites::handlers.size(), 2u);

	bool found = false;
	EXPECT_TRUE(AllTransparent(Decode(1, false, &found)));
	EXPECT_TRUE(found);
	// An empty slot, id 0 and ids past the count have no record.
	for (uint16_t id : { 0, 2, 4, 65535 }) {
		EXPECT_TRUE(AllTransparent(Decode(id, false, &found)));
		EXPECT_FALSE(found) << id;
		EXPECT_EQ(Sprites::GetSprite(id), nullptr);
		EXPECT_TRUE(Sprites::LoadSprite(id, false, false));
	}
}

TEST_F(SpritesTest, RunsFillRowByRow) {
	// 33 transparent, 2 coloured, 0 transparent, 1 coloured: pixels 33 to 35.
	Bytes runs = Runs(33, { { 10, 20, 30 }, { 0, 0, 0 } });
	Bytes more = Runs(0, { { 255, 0, 7 } });
	runs.insert(runs.end(), more.begin(), more.end());
	ASSERT_TRUE(Load(SpriteFile({ Record(runs) })));

	std::vector<uint8_t> rgba = Decode(1, false);
	EXPECT_EQ(Pixel(rgba, 0, 1), Bytes({ 0, 0, 0, 0 }));
	EXPECT_EQ(Pixel(rgba, 1, 1), Bytes({ 10, 20, 30, 255 }));
	// Black in the file is never transparent.
	EXPECT_EQ(Pixel(rgba, 2, 1), Bytes({ 1, 1, 1, 255 }));
	EXPECT_EQ(Pixel(rgba, 3, 1), Bytes({ 255, 1, 7, 255 }));
	EXPECT_EQ(Pixel(rgba, 4, 1), Bytes({ 0, 0, 0, 0 }));
	EXPECT_EQ(Pixel(rgba, 31, 31), Bytes({ 0, 0, 0, 0 }));
}

TEST_F(SpritesTest, TemplateModeKeepsOnlyFullChannels) {
	ASSERT_TRUE(Load(SpriteFile({ Record(Runs(0, { { 255, 128, 0 }, { 255, 255, 255 }, { 0, 0, 0 }, { 254, 255, 1 } })) })));
	std::vector<uint8_t> rgba = Decode(1, true);
	EXPECT_EQ(Pixel(rgba, 0, 0), Bytes({ 255, 0, 0, 255 }));
	EXPECT_EQ(Pixel(rgba, 1, 0), Bytes({ 255, 255, 255, 255 }));
	EXPECT_EQ(Pixel(rgba, 2, 0), Bytes({ 0, 0, 0, 0 }));
	EXPECT_EQ(Pixel(rgba, 3, 0), Bytes({ 0, 255, 0, 255 }));
}

// Ids run from 1 to the count, the last one included.
TEST_F(SpritesTest, LastIdDecodes) {
	ASSERT_TRUE(Load(SpriteFile({ Record(Runs(0, { { 1, 2, 3 } })), Record(Runs(0, { { 4, 5, 6 } })), Record(Runs(0, { { 7, 8, 9 } })) })));
	EXPECT_EQ(Sprites::handlers.size(), 3u);
	bool found = false;
	std::vector<uint8_t> rgba = Decode(3, false, &found);
	EXPECT_TRUE(found);
	EXPECT_EQ(Pixel(rgba, 0, 0), Bytes({ 7, 8, 9, 255 }));
	EXPECT_NE(Sprites::GetSprite(3), nullptr);
	EXPECT_EQ(Sprites::loadWarnings, 0);
}

// Records and runs past the end of the file decode what is there.
TEST_F(SpritesTest, OutOfRangeOffsetsAndRunsAreSafe) {
	Bytes file = SpriteFile({ Record(Runs(0, { { 1, 2, 3 }, { 4, 5, 6 } })), Record({}), Record({}) });
	// Id 1 claims more run bytes than there are, and the file ends two bytes
	// into its second pixel.
	const uint32_t first = 6 + 4 * 3;
	file[first + 3] = 0xFF;
	file[first + 4] = 0xFF;
	file.resize(first + 5 + 4 + 3 + 2);
	// Id 2 points far past the end, id 3 at the last two bytes.
	const uint32_t size = (uint32_t)file.size();
	file[10] = 0xFF; file[11] = 0xFF; file[12] = 0xFF; file[13] = 0x7F;
	file[14] = (uint8_t)(size - 2); file[15] = 0; file[16] = 0; file[17] = 0;

	ASSERT_TRUE(Load(file));
	std::vector<uint8_t> rgba = Decode(1, false);
	EXPECT_EQ(Pixel(rgba, 0, 0), Bytes({ 1, 2, 3, 255 }));
	rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
	EXPECT_TRUE(AllTransparent(rgba));
	EXPECT_TRUE(AllTransparent(Decode(2, false)));
	EXPECT_TRUE(AllTransparent(Decode(3, false)));
	EXPECT_NE(Sprites::GetSprite(2), nullptr);
	EXPECT_NE(Sprites::GetSprite(3), nullptr);
}

TEST_F(SpritesTest, CutTableKeepsTheIdsBeforeIt) {
	Bytes file = SpriteFile({ Record(Runs(0, { { 1, 2, 3 } })) });
	// Claims 1000 ids: the table ends with the file.
	file[4] = 0xE8; file[5] = 0x03;
	ASSERT_TRUE(Load(file));
	EXPECT_EQ(Sprites::loadWarnings, 1);
	EXPECT_GE(Sprites::handlers.size(), 1u);
	EXPECT_EQ(Pixel(Decode(1, false), 0, 0), Bytes({ 1, 2, 3, 255 }));

	Bytes tiny = { 0, 0, 0, 0, 1 };
	EXPECT_FALSE(Load(tiny));
}

TEST_F(SpritesTest, NothingLoadedDecodesNothing) {
	EXPECT_FALSE(Sprites::LoadSprite(1, false, false));
	EXPECT_EQ(Sprites::GetSprite(1), nullptr);
	EXPECT_FALSE(Sprites::LoadSpritesFromData(NULL, 0, "x"));
}

// Yellow goes to head, red to body, green to legs and blue to feet; all keeps
// the colour where one of them matched.
TEST_F(SpritesTest, ColourTemplateMasks) {
	const uint8_t colours[6][3] = { { 255, 255, 0 }, { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 255 }, { 0, 255, 255 } };
	const int expectedMask[6] = { Sprites::MASK_HEAD, Sprites::MASK_BODY, Sprites::MASK_LEGS, Sprites::MASK_FEET, -1, -1 };
	std::vector<uint8_t> data(Sprites::spriteBytes, 0);
	for (int i = 0; i < 6; i++) {
		memcpy(&data[i * 4], colours[i], 3);
		data[i * 4 + 3] = 255;
	}
	std::vector<std::vector<uint8_t> > buffers(Sprites::MASK_COUNT, std::vector<uint8_t>(Sprites::spriteBytes, 0xAA));
	unsigned char* masks[Sprites::MASK_COUNT];
	for (int m = 0; m < Sprites::MASK_COUNT; m++)
		masks[m] = &buffers[m][0];
	Sprites::SplitColorTemplate(&data[0], masks);

	for (int i = 0; i < 7; i++) {
		SCOPED_TRACE(i);
		int expected = i < 6 ? expectedMask[i] : -1;
		for (int m = Sprites::MASK_HEAD; m < Sprites::MASK_COUNT; m++)
			EXPECT_EQ(Pixel(buffers[m], i, 0), m == expected ? Bytes({ 255, 255, 255, 255 }) : Bytes({ 0, 0, 0, 0 })) << m;
		Bytes all = Pixel(buffers[Sprites::MASK_ALL], i, 0);
		EXPECT_EQ(all[3], expected >= 0 ? 255 : 0);
		if (i < 6) {
			EXPECT_EQ(Bytes(all.begin(), all.begin() + 3), Bytes(colours[i], colours[i] + 3));
		}
	}
}

TEST_F(SpritesTest, GreyscaleOnlyUnderTheMask) {
	std::vector<uint8_t> outfit(Sprites::spriteBytes, 0), mask(Sprites::spriteBytes, 0), out(Sprites::spriteBytes, 0xAA);
	const uint8_t pixel[4] = { 200, 100, 31, 128 };
	memcpy(&outfit[0], pixel, 4);
	memcpy(&outfit[4], pixel, 4);
	mask[3] = 255;
	mask[7] = 254;
	Sprites::MakeGreyscale(&outfit[0], &mask[0], &out[0]);
	EXPECT_EQ(Pixel(out, 0, 0), Bytes({ 110, 110, 110, 128 }));
	EXPECT_EQ(Pixel(out, 1, 0), Bytes({ 200, 100, 31, 128 }));
	EXPECT_EQ(Pixel(out, 2, 0), Bytes({ 0, 0, 0, 0 }));
}

// A picture asked for is always the one the cache holds under its number: after it
// is decoded again, and after a release, never one freed since.
TEST_F(SpritesTest, LookedUpPictureFollowsTheCache) {
	ASSERT_TRUE(Load(SpriteFile({ Record(Runs(0, { { 90, 90, 90 } })), Record(Runs(0, { { 30, 60, 90 } })) })));
	auto held = [](uint16_t number) -> AD2D_Image* {
		SpritesMap::iterator it = Sprites::sprites.find(number);
		return it == Sprites::sprites.end() ? NULL : it->second;
	};
	AD2D_Image* first = Sprites::GetSprite(2);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first, held(2));

	ASSERT_TRUE(Sprites::LoadSprite(2, false, false));
	EXPECT_NE(held(2), first);
	EXPECT_EQ(Sprites::GetSprite(2), held(2));

	Sprites::ReleaseSprites();
	AD2D_Image* again = Sprites::GetSprite(2);
	EXPECT_NE(again, nullptr);
	EXPECT_EQ(again, held(2));
	// Looked up before held(1) is read: a macro's arguments may be read in either order.
	AD2D_Image* one = Sprites::GetSprite(1);
	EXPECT_NE(one, nullptr);
	EXPECT_EQ(one, held(1));
	EXPECT_EQ(Sprites::sprites.size(), 2u);
}

TEST_F(SpritesTest, ColourTemplateCache) {
	ASSERT_TRUE(Load(SpriteFile({ Record(Runs(0, { { 255, 255, 0 } })), Record(Runs(0, { { 90, 90, 90 } })) })));
	// Without an outfit nothing is decoded.
	EXPECT_EQ(Sprites::GetColorTemplate(1, NULL, NULL), nullptr);
	EXPECT_TRUE(Sprites::templates.empty());

	AD2D_Image* outfit = Sprites::GetSprite(2);
	ASSERT_NE(outfit, nullptr);
	EXPECT_EQ(Sprites::GetSprite(2), outfit);
	ColorTemplate* masks = Sprites::GetColorTemplate(1, outfit, NULL);
	ASSERT_NE(masks, nullptr);
	EXPECT_TRUE(masks->all && masks->head && masks->body && masks->legs && masks->feet);
	// A hit comes back unchanged, whatever is asked.
	EXPECT_EQ(Sprites::GetColorTemplate(1, NULL, NULL), masks);
	EXPECT_EQ(Sprites::GetColorTemplate(1, outfit, masks), masks);

	// The entry under the outfit id holds no masks.
	ColorTemplate* grey = Sprites::GetColorTemplate(2, outfit, masks);
	ASSERT_NE(grey, nullptr);
	EXPECT_NE(grey->all, nullptr);
	EXPECT_EQ(grey->head, nullptr);
	EXPECT_EQ(grey->feet, nullptr);
	EXPECT_EQ(Sprites::GetColorTemplate(3, outfit, NULL), nullptr);

	// A release drops the cache and keeps the file: the next use decodes again.
	Sprites::ReleaseSprites();
	EXPECT_TRUE(Sprites::sprites.empty());
	EXPECT_TRUE(Sprites::templates.empty());
	EXPECT_NE(Sprites::GetSprite(2), nullptr);
	EXPECT_EQ(Sprites::version, "data/test");

	Sprites::ReleaseSpritesData();
	EXPECT_EQ(Sprites::spritesData, nullptr);
	EXPECT_TRUE(Sprites::handlers.empty());
	EXPECT_EQ(Sprites::version, "");
}

// Every picture of the demo data comes back as drawn, black read as (1, 1, 1).
TEST_F(SpritesTest, GeneratedSpritesDecodeAsDrawn) {
	gamedata::GameData data = gamedata::MakeDemoGameData();
	ASSERT_TRUE(Load(gamedata::EncodeSpr(data)));
	EXPECT_EQ(Sprites::loadWarnings, 0);
	ASSERT_EQ(Sprites::handlers.size(), data.pictures.size());
	for (size_t i = 0; i < data.pictures.size(); i++) {
		std::vector<uint8_t> expected = data.pictures[i].rgba;
		for (size_t p = 0; p < expected.size(); p += 4)
			if (expected[p + 3] != 0)
				for (int c = 0; c < 3; c++)
					expected[p + c] = expected[p + c] ? expected[p + c] : 1;
		EXPECT_EQ(Decode((uint16_t)(i + 1), false), expected) << "sprite " << i + 1;
	}
}

// The generator's sprite files, read through the file tree as the login steps do.
TEST_F(SpritesTest, GeneratedFilesLoadWithoutWarnings) {
	EXPECT_FALSE(Sprites::LoadSpritesFromSpr("./data/822/items.spr", "./data/822"));

	GameDataFolder folder;
	const uint16_t protocols[] = { 822, 860, 910 };
	for (uint16_t protocol : protocols)
		ASSERT_TRUE(folder.Write(protocol));
	folder.Mount();
	gamedata::GameData data = gamedata::MakeDemoGameData();

	for (uint16_t protocol : protocols) {
		SCOPED_TRACE(protocol);
		std::string location = GameDataFolder::DataLocation(protocol);
		Sprites::ReleaseSprites();
		Sprites::ReleaseSpritesData();
		EXPECT_FALSE(Sprites::LoadSpritesFromSpr(location + "/Nerith.spr", location));
		ASSERT_TRUE(Sprites::LoadSpritesFromSpr(location + "/items.spr", location));
		EXPECT_EQ(Sprites::loadWarnings, 0);
		EXPECT_EQ(Sprites::version, location);
		EXPECT_EQ(Sprites::handlers.size(), data.pictures.size());
		uint16_t last = (uint16_t)data.pictures.size();
		bool found = false;
		std::vector<uint8_t> rgba = Decode(last, false, &found);
		EXPECT_TRUE(found);
		EXPECT_FALSE(AllTransparent(rgba));
	}
}

// Every generated sprite drawn through the renderer, and the citizen tinted
// through its colour template, against a committed reference picture.
class SpritePicture : public RendererTest {
protected:
	void TearDown() override {
		Sprites::ReleaseSprites();
		Sprites::ReleaseSpritesData();
		RendererTest::TearDown();
	}
};

namespace {

const int columns = 12;

}

TEST_P(SpritePicture, GeneratedSpritesMatchTheReference) {
	gamedata::GameData data = gamedata::MakeDemoGameData();
	std::vector<uint8_t> file = gamedata::EncodeSpr(data);
	unsigned char* bytes = new unsigned char[file.size()];
	memcpy(bytes, &file[0], file.size());
	ASSERT_TRUE(Sprites::LoadSpritesFromData(bytes, (uint32_t)file.size(), "picture"));

	const int count = (int)data.pictures.size();
	const int rows = (count + columns - 1) / columns;
	for (int i = 0; i < count; i++) {
		AD2D_Image* image = Sprites::GetSprite((uint16_t)(i + 1));
		ASSERT_NE(image, nullptr) << i + 1;
		renderer->PutImage((i % columns) * 32, (i / columns) * 32, *image);
	}

	// The citizen facing south, standing, in four sets of colours: its greyscale
	// copy under the template, then the four masks tinted by the palette.
	gamedata::ThingRecord citizen = data.outfits[gamedata::OUTFIT_CITIZEN - 1];
	uint16_t outfitId = citizen.sprites[citizen.Index(0, 0, 0, 2, 0, 0, 0)];
	uint16_t templateId = citizen.sprites[citizen.Index(0, 0, 1, 2, 0, 0, 0)];
	AD2D_Image* outfit = Sprites::GetSprite(outfitId);
	ColorTemplate* masks = Sprites::GetColorTemplate(templateId, outfit, NULL);
	ASSERT_NE(masks, nullptr);
	ColorTemplate* grey = Sprites::GetColorTemplate(outfitId, outfit, masks);
	ASSERT_NE(grey, nullptr);
	ASSERT_NE(grey->all, nullptr);
	const int colours[4][4] = { { 0, 0, 0, 0 }, { 78, 69, 58, 76 }, { 114, 94, 79, 3 }, { 19, 126, 40, 88 } };
	for (int k = 0; k < 4; k++) {
		int x = k * 32, y = rows * 32;
		renderer->PutImage(x, y, *grey->all);
		COLOR current = AD2D_Window::GetColor();
		AD2D_Window::SetBlendFunc(BLEND_DSTCOLOR, BLEND_INVSRCALPHA);
		AD2D_Image* parts[4] = { masks->head, masks->body, masks->legs, masks->feet };
		for (int m = 0; m < 4; m++) {
			Outfit::SetTemplateColor(current, colours[k][m]);
			renderer->PutImage(x, y, *parts[m]);
		}
		AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
		AD2D_Window::SetColor(current.r, current.g, current.b, current.a);
	}

	ReadFrame();
	const int w = columns * 32, h = (rows + 1) * 32;
	std::vector<uint8_t> rgb = FrameRGB(0, 0, w, h);

	const std::string reference = std::string(VELMORA_TEST_DIR) + "/data/sprites_reference.png";
	if (picture::UpdatingReferences()) {
		ASSERT_TRUE(picture::WritePNG(reference, w, h, rgb));
		return;
	}
	ASSERT_NO_FATAL_FAILURE(picture::ExpectMatchesReference(reference, w, h, rgb));
	// A few pixels that must hold whatever the reference says: the first
	// ground's base colour and an empty corner of the coins.
	EXPECT_TRUE(PixelNear(0, 0, 60, 150, 50));
}

// Another thread only asks for the release; the main thread carries it out.
TEST_P(SpritePicture, ReleaseFromAnotherThreadRunsOnTheMainThread) {
	gamedata::GameData data = gamedata::MakeDemoGameData();
	std::vector<uint8_t> file = gamedata::EncodeSpr(data);
	unsigned char* bytes = new unsigned char[file.size()];
	memcpy(bytes, &file[0], file.size());
	ASSERT_TRUE(Sprites::LoadSpritesFromData(bytes, (uint32_t)file.size(), "thread"));
	ASSERT_NE(Sprites::GetSprite(1), nullptr);

	std::vector<std::function<void()> > tasks;
	AD2D_Window::SetTaskPoster([&tasks](std::function<void()> task) { tasks.push_back(task); });
	std::thread login([]() {
		Sprites::ReleaseSprites();
		Sprites::ReleaseSpritesData();
	});
	login.join();
	EXPECT_EQ(Sprites::sprites.size(), 1u);
	EXPECT_EQ(Sprites::spritesData, nullptr);
	ASSERT_EQ(tasks.size(), 1u);
	tasks[0]();
	EXPECT_TRUE(Sprites::sprites.empty());
}

INSTANTIATE_TEST_SUITE_P(Renderer, SpritePicture, ::testing::Values(API_OPENGL), RendererTestName);
