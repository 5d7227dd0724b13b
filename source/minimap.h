#ifndef __MINIMAP_H_
#define __MINIMAP_H_

#include <cstdint>

#include "const.h"
#include "position.h"

// The colour and speed window of the player's surroundings and its block files.
class MiniMap {
public:
	static MUTEX lockMiniMap;

public:
	void MoveMiniMap(int dx, int dy);
	void SetPix(Position corner, Position pos, uint8_t color, uint16_t speed);

	void MoveLevel(int8_t step);
	void ResetLevel();
	int8_t GetOffsetLevel();

	void FileGetMap(Position corner, int x, int y, int w, int h);
	void FileFlush();
	void CloseFile();
};

#endif
