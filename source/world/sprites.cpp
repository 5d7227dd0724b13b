/*
 * Turns the records of a sprite file held in memory into images, cached by number.
 * LoadSpritesFromData must come first: it keeps the file's buffer and notes the offset of each id;
 * GetSprite and GetColorTemplate then decode on first demand through LoadSprite and DecodeSprite.
 * A template's pure colours are split into head, body, legs and feet masks, and UpdateOutfit greys
 * the masked pixels of an outfit. ReleaseSprites drops the images and ReleaseSpritesData the file,
 * each without the other.
 */
#include "world/sprites.h"

#include <cstring>

#include "media/ad2d.h"
#include "core/allocator.h"
#include "core/filemanager.h"
#include "core/le_read.h"
#include "core/logger.h"
#include "core/tools.h"
#include "world/creature.h"

unsigned char* Sprites::spritesData = NULL;
uint32_t Sprites::spritesSize = 0;
SpriteHandlers Sprites::handlers;
SpritesMap Sprites::sprites;
TemplatesMap Sprites::templates;
// A flat index to images that the sprites map owns: nothing is deleted through it.
std::vector<AD2D_Image*> Sprites::byNumber;
std::string Sprites::version;
int Sprites::loadWarnings = 0;


ColorTemplate::ColorTemplate() : all(NULL), head(NULL), body(NULL), legs(NULL), feet(NULL) { }

ColorTemplate::~ColorTemplate() {
	AD2D_Image** images[] = { &all, &head, &body, &legs, &feet };
	for (int i = 0; i < 5; i++) {
		if (*images[i])
			delete_debug(*images[i], M_PLACE);
		*images[i] = NULL;
	}
}


namespace {

void SpritesWarning(std::string comment) {
	Sprites::loadWarnings++;
	Logger::AddLog("Sprites::LoadSpritesFromSpr()", comment, LOG_WARNING);
}

}

bool Sprites::LoadSpritesFromSpr(std::string path, std::string ver) {
	if (!FileManager::fileManager)
		return false;

	int32_t size = 0;
	unsigned char* data = FileManager::fileManager->GetFileData(path, &size);
	if (!data)
		return false;
	return LoadSpritesFromData(data, size > 0 ? (uint32_t)size : 0, ver);
}

// Owns data from here on, also on failure, so it must come from new[]. A file that is too short
// leaves the one loaded before in place.
bool Sprites::LoadSpritesFromData(unsigned char* data, uint32_t size, std::string ver) {
	loadWarnings = 0;
	if (!data)
		return false;
	if (size < 6) {
		SpritesWarning("File too short!");
		delete[] data;
		return false;
	}

	// This also clears the old offsets, which would otherwise point into the new buffer.
	if (spritesData)
		ReleaseSpritesData();
	spritesData = data;
	spritesSize = size;

	// Ids run from 1 to the count, the last one included.
	uint16_t count = ReadLE16(data + 4);
	// A 32-bit id lets the loop end at a count of 65535, where a 16-bit one would wrap to 0. The
	// offset of id 1 lies at byte 6, just after the count, and that of id 2 at byte 10.
	for (uint32_t id = 1; id <= count; id++) {
		uint32_t entry = 2 + 4 * id;
		if (entry + 4 > size) {
			SpritesWarning("Sprite table cut short! [" + value2str(id) + "]");
			break;
		}
		uint32_t offset = ReadLE32(data + entry);
		if (offset != 0)
			handlers[(uint16_t)id] = offset;
	}

	version = ver;
	return true;
}

bool Sprites::DecodeSprite(uint16_t number, bool colorTemplate, unsigned char* rgba) {
	memset(rgba, 0, spriteBytes);
	if (!spritesData)
		return false;
	SpriteHandlers::iterator it = handlers.find(number);
	if (it == handlers.end() || it->second == 0)
		return false;

	// A record or runs past the end of the file decode what is there; the
	// rest of the picture stays transparent.
	uint32_t offset = it->second;
	// Compared by subtraction, since offset + 5 could overflow near the 32-bit limit. The 5 bytes
	// are three skipped here and the two of the data size.
	if (offset > spritesSize || spritesSize - offset < 5)
		return true;
	const unsigned char* record = spritesData + offset + 5;
	uint32_t dataSize = ReadLE16(spritesData + offset + 3);
	if (dataSize > spritesSize - offset - 5)
		dataSize = spritesSize - offset - 5;

	uint32_t consumed = 0;
	uint16_t transparent = 0;
	uint16_t coloured = 0;
	for (int y = 0; y < spriteSize; y++) {
		for (int x = 0; x < spriteSize; x++) {
			unsigned char r = 0, g = 0, b = 0;
			// Each run is a 16-bit count of transparent pixels, a 16-bit count of coloured ones,
			// then three bytes per coloured pixel. Counts 2 and 1 give two empty pixels and one
			// coloured from 4 + 3 bytes. The counters live outside both loops, so a run may go on
			// in the next row.
			if (transparent == 0 && coloured == 0 && consumed + 4 <= dataSize) {
				transparent = ReadLE16(record + consumed);
				coloured = ReadLE16(record + consumed + 2);
				consumed += 4;
			}
			if (transparent > 0)
				transparent--;
			else if (coloured > 0 && consumed + 3 <= dataSize) {
				// A coloured pixel is never pure black, which would read as empty.
				r = record[consumed] ? record[consumed] : 1;
				g = record[consumed + 1] ? record[consumed + 1] : 1;
				b = record[consumed + 2] ? record[consumed + 2] : 1;
				// Channels become 0 or 255, the exact values SplitColorTemplate compares with. A
				// stored 255, 255, 0 was raised to 255, 255, 1 above and returns to 255, 255, 0
				// here.
				if (colorTemplate) {
					r = (r == 255 ? 255 : 0);
					g = (g == 255 ? 255 : 0);
					b = (b == 255 ? 255 : 0);
				}
				consumed += 3;
				coloured--;
			}
			unsigned char* pixel = rgba + (y * spriteSize + x) * 4;
			pixel[0] = r;
			pixel[1] = g;
			pixel[2] = b;
			pixel[3] = (r || g || b) ? 255 : 0;
		}
	}
	return true;
}

bool Sprites::LoadSprite(uint16_t number, bool colorTemplate, bool updateOutfit) {
	if (!spritesData)
		return false;

	unsigned char rgba[spriteBytes];
	// True does not promise a cached image: a number without a picture ends here too, so callers
	// search the cache again.
	if (!DecodeSprite(number, colorTemplate, rgba))
		return true;

	if (!colorTemplate) {
		AD2D_Image* image = CreateImage(rgba);
		SpritesMap::iterator it = sprites.find(number);
		if (it != sprites.end()) {
			delete_debug(it->second, M_PLACE);
			it->second = image;
		}
		else
			sprites[number] = image;
		// Must follow the replacement above, or byNumber would keep pointing at the deleted image.
		Index(number, image);
	}
	else {
		ColorTemplate* ct = new(M_PLACE) ColorTemplate;
		// For an outfit update the new template stays without images; GetColorTemplate then lets
		// UpdateOutfit fill in its all picture.
		if (!updateOutfit)
			CreateColorTemplate(rgba, ct);
		TemplatesMap::iterator it = templates.find(number);
		if (it != templates.end()) {
			delete_debug(it->second, M_PLACE);
			it->second = ct;
		}
		else
			templates[number] = ct;
	}
	return true;
}

void Sprites::Index(uint16_t number, AD2D_Image* image) {
	if (number >= byNumber.size())
		byNumber.resize((size_t)number + 1, NULL);
	byNumber[number] = image;
}

// Tries the flat index, then the map, then decodes. A number without a picture is not remembered
// and goes the whole way again next time.
AD2D_Image* Sprites::GetSprite(uint16_t number) {
	if (number < byNumber.size() && byNumber[number])
		return byNumber[number];
	SpritesMap::iterator it = sprites.find(number);
	if (it != sprites.end())
		return it->second;

	LoadSprite(number, false, false);
	it = sprites.find(number);
	if (it != sprites.end())
		return it->second;
	return NULL;
}

// Without ct a new entry holds the masks of the sprite; with ct it is meant for the greyed outfit.
// Once cached, the entry is returned whatever outfit and ct are.
ColorTemplate* Sprites::GetColorTemplate(uint16_t number, AD2D_Image* outfit, ColorTemplate* ct) {
	TemplatesMap::iterator it = templates.find(number);
	if (it != templates.end())
		return it->second;
	if (!outfit)
		return NULL;

	LoadSprite(number, true, ct != NULL);
	it = templates.find(number);
	if (it == templates.end())
		return NULL;
	if (ct)
		UpdateOutfit(outfit, ct, it->second);
	return it->second;
}

void Sprites::SplitColorTemplate(const unsigned char* data, unsigned char* masks[MASK_COUNT]) {
	for (int i = 0; i < spriteSize * spriteSize; i++) {
		const unsigned char* pixel = data + i * 4;
		int mask = -1;
		if (pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 0)
			mask = MASK_HEAD;
		else if (pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 0)
			mask = MASK_BODY;
		else if (pixel[0] == 0 && pixel[1] == 255 && pixel[2] == 0)
			mask = MASK_LEGS;
		else if (pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 255)
			mask = MASK_FEET;

		// Each part mask is white where its own colour stood and transparent elsewhere. A white
		// template pixel, 255, 255, 255, matches no part and ends up transparent in the MASK_ALL
		// picture too.
		for (int m = MASK_HEAD; m < MASK_COUNT; m++) {
			unsigned char* out = masks[m] + i * 4;
			if (m == mask) {
				out[0] = out[1] = out[2] = 255;
				out[3] = pixel[3];
			}
			else
				out[0] = out[1] = out[2] = out[3] = 0;
		}
		unsigned char* all = masks[MASK_ALL] + i * 4;
		all[0] = pixel[0];
		all[1] = pixel[1];
		all[2] = pixel[2];
		all[3] = (mask >= 0 ? 255 : 0);
	}
}

void Sprites::CreateColorTemplate(unsigned char* data, ColorTemplate* ct) {
	if (!data || !ct)
		return;

	unsigned char buffers[MASK_COUNT][spriteBytes];
	unsigned char* masks[MASK_COUNT];
	for (int m = 0; m < MASK_COUNT; m++)
		masks[m] = buffers[m];
	SplitColorTemplate(data, masks);

	// The order must match the MASK_ constants, which index this array.
	AD2D_Image** images[MASK_COUNT] = { &ct->all, &ct->head, &ct->body, &ct->legs, &ct->feet };
	for (int m = 0; m < MASK_COUNT; m++) {
		if (*images[m])
			delete_debug(*images[m], M_PLACE);
		*images[m] = CreateImage(masks[m]);
	}
}

void Sprites::MakeGreyscale(const unsigned char* outfit, const unsigned char* mask, unsigned char* out) {
	for (int i = 0; i < spriteSize * spriteSize; i++) {
		const unsigned char* src = outfit + i * 4;
		unsigned char* dst = out + i * 4;
		// Mask alpha 255 marks a pixel of one of the four parts. Its grey is the average: 200,
		// 100, 30 becomes 110. Other pixels keep their colour, and alpha comes from the outfit in
		// both cases.
		if (mask[i * 4 + 3] == 255) {
			unsigned char grey = (unsigned char)((src[0] + src[1] + src[2]) / 3);
			dst[0] = dst[1] = dst[2] = grey;
		}
		else {
			dst[0] = src[0];
			dst[1] = src[1];
			dst[2] = src[2];
		}
		dst[3] = src[3];
	}
}

bool Sprites::UpdateOutfit(AD2D_Image* outfit, ColorTemplate* ct, ColorTemplate* ct_outfit) {
	if (!outfit || !ct || !ct->all || !ct_outfit)
		return false;
	// Reading back gives the whole texture: only sprite-sized ones fit the buffers.
	if (outfit->realWidth != spriteSize || outfit->realHeight != spriteSize ||
		ct->all->realWidth != spriteSize || ct->all->realHeight != spriteSize)
		return false;

	unsigned char outfitData[spriteBytes];
	unsigned char maskData[spriteBytes];
	unsigned char grey[spriteBytes];
	memset(outfitData, 0, spriteBytes);
	memset(maskData, 0, spriteBytes);
	outfit->GetData(outfitData);
	ct->all->GetData(maskData);
	MakeGreyscale(outfitData, maskData, grey);

	// Deleted only after the pixels were read back, so ct and ct_outfit may be the same template.
	if (ct_outfit->all)
		delete_debug(ct_outfit->all, M_PLACE);
	ct_outfit->all = CreateImage(grey);
	return true;
}

AD2D_Image* Sprites::CreateImage(const unsigned char* rgba) {
	AD2D_Image* image = new(M_PLACE) AD2D_Image;
	image->Create(spriteSize, spriteSize, rgba);
	return image;
}

void Sprites::ReleaseSprites() {
	// The main thread draws from the cache: another thread (the login steps)
	// only asks for the release, which then runs before the next frame draws.
	if (AD2D_Window::GetPointer() && !AD2D_Window::OnMainThread() &&
		AD2D_Window::PostTask(&Sprites::ReleaseSprites))
		return;

	// Also reached without a window or when PostTask returns false. Image pointers handed out
	// earlier are invalid from here on.
	for (SpritesMap::iterator it = sprites.begin(); it != sprites.end(); it++)
		delete_debug(it->second, M_PLACE);
	sprites.clear();
	byNumber.clear();
	for (TemplatesMap::iterator it = templates.begin(); it != templates.end(); it++)
		delete_debug(it->second, M_PLACE);
	templates.clear();
	// The outfits' templates were just dropped: each outfit prepares its own again
	// the next time it is drawn, or it would draw without its colours.
	LOCKCLASS lockClass(Creature::lockCreature);
	Creature::loadedLooktypes.clear();
}

// Images already cached stay, and GetSprite goes on returning them; other numbers give NULL until
// a file is loaded again.
void Sprites::ReleaseSpritesData() {
	delete[] spritesData;
	spritesData = NULL;
	spritesSize = 0;
	handlers.clear();
	version.clear();
}
