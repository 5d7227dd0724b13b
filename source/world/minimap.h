#ifndef __MINIMAP_H_
#define __MINIMAP_H_

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "media/ad2d.h"
#include "core/const.h"
#include "core/position.h"

class Map;
class Player;
struct lua_State;

// An icon number and a text.
typedef std::pair<uint8_t, std::string> Marker;
typedef std::pair<uint8_t, std::string> Waypoint;

typedef std::map<Position, Marker> MarkersMap;
typedef std::list<std::pair<Position, Waypoint> > WaypointsList;

// Which block of 64 by 64 tiles on one floor a buffer holds; none when not valid.
struct MiniMapBlock {
	int32_t x;
	int32_t y;
	uint8_t z;
	bool valid;

	MiniMapBlock();
	MiniMapBlock(int32_t x, int32_t y, uint8_t z);

	bool operator==(const MiniMapBlock& other) const;
	bool operator!=(const MiniMapBlock& other) const;
};

#define MINIMAP_SIZE 256
#define MINIMAP_BLOCK 64
// A block file: the colours, then the speeds as little-endian u16, no header.
#define MINIMAP_BLOCK_BYTES 0x3000

// The colour and speed window of the player's surroundings and its block files.
// Cell (x, y) shows world tile (corner.x - 119 + x, corner.y - 121 + y) of the
// shown floor, so the player stands in cell (127, 127).
class MiniMap {
private:
	AD2D_Image minimap;
	// The picture handed to the image, kept between updates, and what it was
	// made from: the cells, the interface (its channel order) and the cells the
	// walk's dots cover. An update makes again only the pixels of what changed.
	std::vector<unsigned char> imagePixels;
	std::vector<uint8_t> imageCells;
	std::vector<int> imageDots;
	int imageMode = -1;
	uint8_t* data;
	uint16_t* sdata;

	// Handles of the held block files; -1 when none is open.
	int wfile;
	int rfile;
	MiniMapBlock wfileN;
	std::string wfileName;
	MiniMapBlock rfileN;
	uint8_t wdata[MINIMAP_BLOCK_BYTES];
	uint8_t rdata[MINIMAP_BLOCK_BYTES];

	int8_t cz;

	float offsetX;
	float offsetY;
	float zoom;

	MarkersMap markers;
	WaypointsList waypoints;

	// What the picture's dots of the automatic walk were made from: whether
	// there were any, the walk's start and its steps. The picture is made
	// again when they change, as it is when the cells do.
	bool dotsMade = false;
	Position dotsStart;
	std::list<Direction> dotsPath;

	// The dots of the player's automatic walk: false without a walk target.
	bool WalkDots(Position& start, std::list<Direction>& path);
	// The cells (y * 256 + x) of the walk's dots in the window, in the walk's order.
	std::vector<int> DotCells();
	// The pixel of each colour in the current interface's channel order.
	static void MakePalette(unsigned char palette[256][4]);

public:
	static bool updateImage;
	static MUTEX lockMiniMap;

	// The per-server folder the block files live under ("<folder>/minimap/");
	// the game controller hands over its own at login. While it gives an empty
	// name nothing is read or written.
	static std::function<std::string()> filesLocation;
	// The game's map and player, as the controller hands them over; none until then.
	static std::function<Map*()> gameMap;
	static std::function<Player*()> gamePlayer;
	// The pictures of markers and waypoints by icon number; none until the icon
	// sets are handed over.
	static std::function<AD2D_Image*(uint8_t)> minimapIcon;
	static std::function<AD2D_Image*(uint8_t)> waypointIcon;

public:
	MiniMap();
	~MiniMap();

	MiniMap(const MiniMap&) = delete;
	MiniMap& operator=(const MiniMap&) = delete;

	void MoveMiniMap(int dx, int dy);
	void SetPix(Position corner, Position pos, uint8_t color, uint16_t speed);
	void SetPix(int x, int y, uint8_t color);
	uint8_t GetPix(int x, int y);
	uint16_t GetSpeed(int x, int y);
	uint16_t GetSpeed(Position corner, Position pos);
	void ClearMiniMap();

	void MoveLevel(int8_t step);
	void ResetLevel();
	int8_t GetOffsetLevel();

	void SetZoom(float zoom);
	float GetZoom();
	void ChangeZoom(float multiplier);
	void ResetZoom();
	void GetOffsetPos(float& x, float& y);
	void SetOffsetPos(float x, float y);

	void AddMarker(Position pos, Marker marker);
	Marker GetMarker(Position pos);
	void RemoveMarker(Position pos);
	MarkersMap GetMarkers();
	void ClearMarkers();

	void AddWaypoint(Position pos, Waypoint waypoint, uint16_t num);
	Waypoint GetWaypoint(Position pos);
	uint16_t GetWaypointNumber(Position pos);
	void RemoveWaypoint(Position pos);
	WaypointsList GetWaypoints();
	void ClearWaypoints();

	// Brings the kept picture up to date with the cells and the walk, and hands
	// it to the image when any pixel of it changed.
	void UpdateImage();
	// The picture as the last update left it; empty before the first.
	const std::vector<unsigned char>& KeptImage() const { return imagePixels; }
	// The image the picture is handed to.
	AD2D_Image& Picture() { return minimap; }
	void PrintMiniMap(AD2D_Window* gfx, float width, float height);

	void FileGetMap(Position corner, int x, int y, int w, int h);
	void FileSetPix(Position pos, uint8_t color, uint16_t speed);
	void FileFlush();
	void CloseFile();

	// The file of a block under the given per-server folder.
	static std::string GetBlockFileName(const std::string& folder, int32_t x, int32_t y, uint8_t z);

	// The pixels of the window's picture in the device's channel order, with the
	// automatic path's dots; 256 rows of 1,024 bytes.
	void MakeImageData(unsigned char* pixels);

	// Lua functions; the minimap travels to scripts as a handle of this kind.
	static int LuaGetMiniMap(lua_State* L);
	static int LuaChangeMiniMapLevel(lua_State* L);
	static int LuaResetMiniMapLevel(lua_State* L);
	static int LuaSetMiniMapZoom(lua_State* L);
	static int LuaGetMiniMapZoom(lua_State* L);
	static int LuaChangeMiniMapZoom(lua_State* L);
	static int LuaResetMiniMapZoom(lua_State* L);
	static void LuaRegisterFunctions(lua_State* L);
	static const char* luaKind;

private:
	static void SetBlockDefault(uint8_t* block);
	static size_t ReadBlock(int file, uint8_t* block);
	bool WriteBlock(const std::string& name, const uint8_t* block);
	void CloseReadFile();
	void CloseWriteFile();
};

#endif
