#ifndef __SPRITES_H_
#define __SPRITES_H_

#include <cstdint>
#include <map>
#include <vector>
#include <string>

class AD2D_Image;

// The masks of a colour-template sprite, or, under an outfit sprite's id, only
// the greyscale copy of that sprite in all.
class ColorTemplate {
public:
	AD2D_Image* all;
	AD2D_Image* head;
	AD2D_Image* body;
	AD2D_Image* legs;
	AD2D_Image* feet;

public:
	ColorTemplate();
	~ColorTemplate();

	ColorTemplate(const ColorTemplate&) = delete;
	ColorTemplate& operator=(const ColorTemplate&) = delete;
};

typedef std::map<uint16_t, uint32_t> SpriteHandlers;
typedef std::map<uint16_t, AD2D_Image*> SpritesMap;
typedef std::map<uint16_t, ColorTemplate*> TemplatesMap;

// The sprite file kept whole in memory, with pictures decoded on first use.
// The file and its index belong to the thread that runs the login steps; the
// decoded cache is made, used and released on the main thread only.
class Sprites {
public:
	static const int spriteSize = 32;
	static const int spriteBytes = spriteSize * spriteSize * 4;

	// The masks in the order they are made: all, head, body, legs, feet.
	enum MaskIndex { MASK_ALL = 0, MASK_HEAD, MASK_BODY, MASK_LEGS, MASK_FEET, MASK_COUNT };

	static unsigned char* spritesData;
	// Offsets and runs are checked against it: the file is untrusted.
	static uint32_t spritesSize;
	static SpriteHandlers handlers;
	static SpritesMap sprites;
	static TemplatesMap templates;
	static std::string version;
	// Warnings logged by the last load: a clean file gives none.
	static int loadWarnings;

public:
	static bool LoadSpritesFromSpr(std::string path, std::string ver);
	// Takes over data (a plain array allocation) as the whole sprite file.
	static bool LoadSpritesFromData(unsigned char* data, uint32_t size, std::string ver);

	static bool LoadSprite(uint16_t number, bool colorTemplate, bool updateOutfit);
	static AD2D_Image* GetSprite(uint16_t number);
	static ColorTemplate* GetColorTemplate(uint16_t number, AD2D_Image* outfit, ColorTemplate* ct);
	static void CreateColorTemplate(unsigned char* data, ColorTemplate* ct);
	static bool UpdateOutfit(AD2D_Image* outfit, ColorTemplate* ct, ColorTemplate* ct_outfit);

	// Called on another thread while a renderer exists, it hands itself to the
	// main thread.
	static void ReleaseSprites();
	static void ReleaseSpritesData();

	// The pixel work behind the operations above, on 32 by 32 RGBA buffers.
	// DecodeSprite is false only without a file or a record for the id; rgba
	// is then left fully transparent.
	static bool DecodeSprite(uint16_t number, bool colorTemplate, unsigned char* rgba);
	static void SplitColorTemplate(const unsigned char* data, unsigned char* masks[MASK_COUNT]);
	static void MakeGreyscale(const unsigned char* outfit, const unsigned char* mask, unsigned char* out);

private:
	static AD2D_Image* CreateImage(const unsigned char* rgba);
	// Enters an image of the cache in the table below.
	static void Index(uint16_t number, AD2D_Image* image);

	// The decoded pictures of the cache by number, null where none is: the scene asks
	// for hundreds each frame. Every change of the cache is made here too.
	static std::vector<AD2D_Image*> byNumber;
};

#endif
