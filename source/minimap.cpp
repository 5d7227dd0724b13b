#include "minimap.h"

MUTEX MiniMap::lockMiniMap;


// Not built yet.
void MiniMap::MoveMiniMap(int, int) { }

// Not built yet.
void MiniMap::SetPix(Position, Position, uint8_t, uint16_t) { }

// Not built yet.
void MiniMap::MoveLevel(int8_t) { }

// Not built yet.
void MiniMap::ResetLevel() { }

// Not built yet.
int8_t MiniMap::GetOffsetLevel() {
	return 0;
}

// Not built yet.
void MiniMap::FileGetMap(Position, int, int, int, int) { }

// Not built yet.
void MiniMap::FileFlush() { }

// Not built yet.
void MiniMap::CloseFile() { }
