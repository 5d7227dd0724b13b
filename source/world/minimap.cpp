#include "world/minimap.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <GL/gl.h>

#include "core/allocator.h"
#include "core/le_read.h"
#include "core/logger.h"
#include "core/luascript.h"
#include "world/map.h"
#include "world/player.h"
#include "platform/d3d9/d3d9.h"

bool MiniMap::updateImage = false;
MUTEX MiniMap::lockMiniMap;

std::function<std::string()> MiniMap::filesLocation = []() { return std::string(); };
std::function<Map*()> MiniMap::gameMap = []() -> Map* { return NULL; };
std::function<Player*()> MiniMap::gamePlayer = []() -> Player* { return NULL; };
std::function<AD2D_Image*(uint8_t)> MiniMap::minimapIcon = [](uint8_t) -> AD2D_Image* { return NULL; };
std::function<AD2D_Image*(uint8_t)> MiniMap::waypointIcon = [](uint8_t) -> AD2D_Image* { return NULL; };

// The window's cell of a world position, for a window centred on the player at corner + (8, 6).
static inline int CellX(const Position& corner, const Position& pos) { return pos.x - corner.x + 119; }
static inline int CellY(const Position& corner, const Position& pos) { return pos.y - corner.y + 121; }

static inline bool InWindow(int x, int y) {
	return x >= 0 && x < MINIMAP_SIZE && y >= 0 && y < MINIMAP_SIZE;
}

// Only tiles of x, y >= 0 are stored, so plain division gives their block.
static inline int32_t BlockOf(int32_t v) { return v / MINIMAP_BLOCK; }
static inline int32_t InBlock(int32_t v) { return v % MINIMAP_BLOCK; }


MiniMapBlock::MiniMapBlock() : x(0), y(0), z(0), valid(false) { }

MiniMapBlock::MiniMapBlock(int32_t x, int32_t y, uint8_t z) : x(x), y(y), z(z), valid(true) { }

bool MiniMapBlock::operator==(const MiniMapBlock& other) const {
	if (!valid || !other.valid)
		return valid == other.valid;
	return x == other.x && y == other.y && z == other.z;
}

bool MiniMapBlock::operator!=(const MiniMapBlock& other) const {
	return !(*this == other);
}


MiniMap::MiniMap() : wfile(-1), rfile(-1), cz(0), offsetX(0.0f), offsetY(0.0f), zoom(2.0f) {
	data = new_debug_array<uint8_t>(MINIMAP_SIZE * MINIMAP_SIZE, M_PLACE);
	sdata = new_debug_array<uint16_t>(MINIMAP_SIZE * MINIMAP_SIZE, M_PLACE);
	for (int i = 0; i < MINIMAP_SIZE * MINIMAP_SIZE; i++) {
		data[i] = 0;
		sdata[i] = 0xFFFF;
	}
	SetBlockDefault(wdata);
	SetBlockDefault(rdata);

	if (!AD2D_Window::GetPointer())
		return;
	std::vector<unsigned char> pixels((size_t)MINIMAP_SIZE * MINIMAP_SIZE * 4, 0);
	if (AD2D_Window::_mode == API_DIRECT3D) {
		minimap.Create(MINIMAP_SIZE, MINIMAP_SIZE, pixels.data());
		return;
	}
	// The texture is exactly the picture's size; cells stay sharp at any zoom.
	if (!AD2D_Window::GetPointer()->GetHRC() || !AD2D_Window::OnMainThread())
		return;
	AD2D_Window::FlushGL();
	GLuint texture = 0;
	glGenTextures(1, &texture);
	glBindTexture(GL_TEXTURE_2D, texture);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, MINIMAP_SIZE, MINIMAP_SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
	minimap.Create(MINIMAP_SIZE, MINIMAP_SIZE, (unsigned int)texture);
}

MiniMap::~MiniMap() {
	// A script may still hold this minimap's number.
	LuaScript::UnregisterHandle(this);
	CloseFile();
	LOCKCLASS lockClass(lockMiniMap);
	delete_debug_array(data, M_PLACE);
	delete_debug_array(sdata, M_PLACE);
	data = NULL;
	sdata = NULL;
}

void MiniMap::MoveMiniMap(int dx, int dy) {
	LOCKCLASS lockClass(lockMiniMap);
	std::vector<uint8_t> oldData(data, data + MINIMAP_SIZE * MINIMAP_SIZE);
	std::vector<uint16_t> oldSpeed(sdata, sdata + MINIMAP_SIZE * MINIMAP_SIZE);
	for (int y = 0; y < MINIMAP_SIZE; y++)
		for (int x = 0; x < MINIMAP_SIZE; x++) {
			// In 64 bits, so that no offset from the server can overflow.
			int64_t ox = (int64_t)x - dx;
			int64_t oy = (int64_t)y - dy;
			int i = y * MINIMAP_SIZE + x;
			if (ox >= 0 && ox < MINIMAP_SIZE && oy >= 0 && oy < MINIMAP_SIZE) {
				data[i] = oldData[oy * MINIMAP_SIZE + ox];
				sdata[i] = oldSpeed[oy * MINIMAP_SIZE + ox];
			}
			else {
				// Unknown until the strip is read from the block files.
				data[i] = 0;
				sdata[i] = 0;
			}
		}
	updateImage = true;
}

void MiniMap::SetPix(Position corner, Position pos, uint8_t color, uint16_t speed) {
	LOCKCLASS lockClass(lockMiniMap);
	int x = CellX(corner, pos);
	int y = CellY(corner, pos);
	if (!InWindow(x, y))
		return;
	// The picture shows the colours of the floor shown: it is made again only
	// when one of them changes (a square described again as it was, as every
	// square a creature walks over is, leaves it as it is).
	if (cz == 0) {
		uint8_t& cell = data[y * MINIMAP_SIZE + x];
		if (cell != color) {
			cell = color;
			updateImage = true;
		}
		sdata[y * MINIMAP_SIZE + x] = speed;
	}
	// Tiles seen while another floor is shown still go to their block.
	FileSetPix(pos, color, speed);
}

void MiniMap::SetPix(int x, int y, uint8_t color) {
	LOCKCLASS lockClass(lockMiniMap);
	if (!InWindow(x, y))
		return;
	if (cz == 0 && data[y * MINIMAP_SIZE + x] != color) {
		data[y * MINIMAP_SIZE + x] = color;
		updateImage = true;
	}
}

uint8_t MiniMap::GetPix(int x, int y) {
	LOCKCLASS lockClass(lockMiniMap);
	if (!InWindow(x, y))
		return 0;
	return data[y * MINIMAP_SIZE + x];
}

uint16_t MiniMap::GetSpeed(int x, int y) {
	LOCKCLASS lockClass(lockMiniMap);
	if (!InWindow(x, y))
		return 0;
	return sdata[y * MINIMAP_SIZE + x];
}

uint16_t MiniMap::GetSpeed(Position corner, Position pos) {
	return GetSpeed(CellX(corner, pos), CellY(corner, pos));
}

void MiniMap::ClearMiniMap() {
	LOCKCLASS lockClass(lockMiniMap);
	for (int i = 0; i < MINIMAP_SIZE * MINIMAP_SIZE; i++) {
		data[i] = 0;
		sdata[i] = 0xFFFF;
	}
	updateImage = true;
}

void MiniMap::MoveLevel(int8_t step) {
	cz += step;
}

void MiniMap::ResetLevel() {
	cz = 0;
}

int8_t MiniMap::GetOffsetLevel() {
	return cz;
}

void MiniMap::SetZoom(float zoom) {
	this->zoom = zoom;
}

float MiniMap::GetZoom() {
	return zoom;
}

void MiniMap::ChangeZoom(float multiplier) {
	float result = zoom * multiplier;
	if (result < 1.0f || result > 10.0f)
		multiplier = 1.0f;
	// The pan scales with the zoom, so the point under the view's centre stays put.
	zoom *= multiplier;
	offsetX *= multiplier;
	offsetY *= multiplier;
}

void MiniMap::ResetZoom() {
	zoom = 2.0f;
	offsetX = 0.0f;
	offsetY = 0.0f;
}

void MiniMap::GetOffsetPos(float& x, float& y) {
	x = offsetX;
	y = offsetY;
}

void MiniMap::SetOffsetPos(float x, float y) {
	offsetX = x;
	offsetY = y;
}

void MiniMap::AddMarker(Position pos, Marker marker) {
	LOCKCLASS lockClass(lockMiniMap);
	markers[pos] = marker;
}

Marker MiniMap::GetMarker(Position pos) {
	LOCKCLASS lockClass(lockMiniMap);
	MarkersMap::iterator it = markers.find(pos);
	if (it == markers.end())
		return Marker(0, "");
	return it->second;
}

void MiniMap::RemoveMarker(Position pos) {
	LOCKCLASS lockClass(lockMiniMap);
	markers.erase(pos);
}

MarkersMap MiniMap::GetMarkers() {
	LOCKCLASS lockClass(lockMiniMap);
	return markers;
}

void MiniMap::ClearMarkers() {
	LOCKCLASS lockClass(lockMiniMap);
	markers.clear();
}

void MiniMap::AddWaypoint(Position pos, Waypoint waypoint, uint16_t num) {
	LOCKCLASS lockClass(lockMiniMap);
	if (num == 0xFFFF) {
		waypoints.push_back(std::make_pair(pos, waypoint));
		return;
	}
	// Only the entries before the index are looked at: a waypoint moved along the
	// route keeps its place, one further down at the same position stays as it is.
	WaypointsList::iterator it = waypoints.begin();
	for (uint16_t i = 0; i < num && it != waypoints.end(); i++, ++it) {
		if (it->first == pos) {
			it->second = waypoint;
			return;
		}
	}
	waypoints.insert(it, std::make_pair(pos, waypoint));
}

Waypoint MiniMap::GetWaypoint(Position pos) {
	LOCKCLASS lockClass(lockMiniMap);
	for (WaypointsList::iterator it = waypoints.begin(); it != waypoints.end(); ++it)
		if (it->first == pos)
			return it->second;
	return Waypoint(0, "");
}

uint16_t MiniMap::GetWaypointNumber(Position pos) {
	LOCKCLASS lockClass(lockMiniMap);
	uint16_t num = 0;
	for (WaypointsList::iterator it = waypoints.begin(); it != waypoints.end() && num < 0xFFFF; ++it, num++)
		if (it->first == pos)
			return num;
	return 0xFFFF;
}

void MiniMap::RemoveWaypoint(Position pos) {
	LOCKCLASS lockClass(lockMiniMap);
	for (WaypointsList::iterator it = waypoints.begin(); it != waypoints.end(); ++it)
		if (it->first == pos) {
			waypoints.erase(it);
			return;
		}
}

WaypointsList MiniMap::GetWaypoints() {
	LOCKCLASS lockClass(lockMiniMap);
	return waypoints;
}

void MiniMap::ClearWaypoints() {
	LOCKCLASS lockClass(lockMiniMap);
	waypoints.clear();
}

void MiniMap::MakePalette(unsigned char palette[256][4]) {
	bool direct3D = (AD2D_Window::_mode == API_DIRECT3D);
	for (int c = 0; c < 256; c++) {
		COLOR color = AD2D_Window::STD2RGB((uint8_t)c);
		unsigned char r = (unsigned char)(color.r * 255);
		unsigned char g = (unsigned char)(color.g * 255);
		unsigned char b = (unsigned char)(color.b * 255);
		palette[c][0] = (direct3D ? b : r);
		palette[c][1] = g;
		palette[c][2] = (direct3D ? r : b);
		palette[c][3] = 255;
	}
}

std::vector<int> MiniMap::DotCells() {
	std::vector<int> cells;
	Position start(0, 0, 0);
	DirectionsList path;
	if (!WalkDots(start, path))
		return cells;
	int32_t x = start.x;
	int32_t y = start.y;
	for (DirectionsList::iterator it = path.begin(); it != path.end(); ++it) {
		Direction dir = *it;
		if (dir == NORTH || dir == NORTHEAST || dir == NORTHWEST) y--;
		if (dir == SOUTH || dir == SOUTHEAST || dir == SOUTHWEST) y++;
		if (dir == EAST || dir == NORTHEAST || dir == SOUTHEAST) x++;
		if (dir == WEST || dir == NORTHWEST || dir == SOUTHWEST) x--;
		int64_t px = 127 + (int64_t)x - start.x;
		int64_t py = 127 + (int64_t)y - start.y;
		if (px < 0 || px >= MINIMAP_SIZE || py < 0 || py >= MINIMAP_SIZE)
			continue;
		cells.push_back((int)(py * MINIMAP_SIZE + px));
	}
	return cells;
}

void MiniMap::MakeImageData(unsigned char* pixels) {
	LOCKCLASS lockClass(lockMiniMap);
	// Each of the 256 colours is worked out once, not once per cell.
	unsigned char palette[256][4];
	MakePalette(palette);
	for (int i = 0; i < MINIMAP_SIZE * MINIMAP_SIZE; i++)
		memcpy(pixels + i * 4, palette[data[i]], 4);

	// The dots of the automatic walk, over whatever floor is shown.
	for (int cell : DotCells())
		memset(pixels + (size_t)cell * 4, 255, 4);
}

bool MiniMap::WalkDots(Position& start, std::list<Direction>& path) {
	Player* player = (gamePlayer ? gamePlayer() : NULL);
	if (!player || player->GetTargetPos() == Position(0, 0, 0))
		return false;
	start = player->GetPosition();
	path = player->GetAutoPath();
	return true;
}

void MiniMap::UpdateImage() {
	LOCKCLASS lockClass(lockMiniMap);
	const size_t cells = (size_t)MINIMAP_SIZE * MINIMAP_SIZE;
	int mode = (int)AD2D_Window::_mode;
	std::vector<int> dots = DotCells();
	if (imagePixels.size() != cells * 4 || mode != imageMode) {
		imagePixels.resize(cells * 4);
		MakeImageData(imagePixels.data());
		imageCells.assign(data, data + cells);
		imageDots = dots;
		imageMode = mode;
		minimap.Update(imagePixels.data());
		return;
	}

	unsigned char palette[256][4];
	MakePalette(palette);
	unsigned char* pixels = imagePixels.data();
	// The rectangle of the pixels made again, handed to the image alone.
	int left = MINIMAP_SIZE, top = MINIMAP_SIZE, right = -1, bottom = -1;
	auto include = [&](size_t cell) {
		int x = (int)(cell % MINIMAP_SIZE), y = (int)(cell / MINIMAP_SIZE);
		left = std::min(left, x);
		right = std::max(right, x);
		top = std::min(top, y);
		bottom = std::max(bottom, y);
	};
	bool dotsChanged = (dots != imageDots);
	// The old dots show their cells again; the new ones are put on last.
	if (dotsChanged) {
		for (int cell : imageDots) {
			memcpy(pixels + (size_t)cell * 4, palette[data[cell]], 4);
			include((size_t)cell);
		}
		for (int cell : dots)
			include((size_t)cell);
	}
	// Most updates change a few cells, if any (a square seen anew): the cells
	// are compared eight at a time and only those that differ are made again.
	for (size_t i = 0; i < cells; i += 8) {
		uint64_t now, then;
		memcpy(&now, data + i, 8);
		memcpy(&then, imageCells.data() + i, 8);
		if (now == then)
			continue;
		for (size_t k = i; k < i + 8; k++)
			if (data[k] != imageCells[k]) {
				imageCells[k] = data[k];
				memcpy(pixels + k * 4, palette[data[k]], 4);
				include(k);
			}
	}
	if (right < 0)
		return;
	for (int cell : dots)
		memset(pixels + (size_t)cell * 4, 255, 4);
	imageDots = dots;
	minimap.UpdatePart(pixels, left, top, right - left + 1, bottom - top + 1);
}

void MiniMap::PrintMiniMap(AD2D_Window* gfx, float width, float height) {
	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClass(lockMiniMap);
	if (!gfx)
		return;

	Position start(0, 0, 0);
	DirectionsList path;
	bool dots = WalkDots(start, path);
	if (updateImage || dots != dotsMade || (dots && (start != dotsStart || path != dotsPath))) {
		updateImage = false;
		dotsMade = dots;
		dotsStart = start;
		dotsPath = path;
		UpdateImage();
	}

	float x1 = offsetX;
	float y1 = offsetY;
	float x2 = x1 + width;
	float y2 = y1 + height;
	float dw = width * zoom - width;
	float dh = height * zoom - height;
	float zw = width * zoom / MINIMAP_SIZE;
	float zh = height * zoom / MINIMAP_SIZE;

	// The cells stay sharp at any zoom.
	AD2D_Window::SetBlendFunc(BLEND_ONE, BLEND_ZERO);
	IDirect3DDevice9* device = (AD2D_Window::_mode == API_DIRECT3D ? gfx->GetD3DDEV() : NULL);
	if (device) {
		device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
		device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
	}
	else if (AD2D_Window::_mode == API_OPENGL && minimap.texture && gfx->GetHRC() && AD2D_Window::OnMainThread()) {
		// Whole uploads set the renderer's usual linear filter on the texture itself.
		// It is set back only then: quads kept before are drawn first, with the filter
		// they were given, and the kept quads of a frame are drawn apart around it.
		glBindTexture(GL_TEXTURE_2D, minimap.texture);
		GLint magnify = 0, minify = 0;
		glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magnify);
		glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minify);
		if (magnify != GL_NEAREST || minify != GL_NEAREST) {
			AD2D_Window::FlushGL();
			glBindTexture(GL_TEXTURE_2D, minimap.texture);
			glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
			glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
		}
	}
	gfx->PutImage(x1 - dw / 2, y1 - dh / 2, x2 + dw / 2, y2 + dh / 2, minimap);
	if (device) {
		device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
		device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
	}
	AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);

	Map* map = (gameMap ? gameMap() : NULL);
	Position corner = (map ? map->GetCorner() : Position(0, 0, 0));
	int shownZ = (int)corner.z + cz;
	float cx = (x1 + x2) / 2;
	float cy = (y1 + y2) / 2;
	auto screenX = [&](const Position& p) { return cx + (float)(p.x - corner.x - 8) * zw; };
	auto screenY = [&](const Position& p) { return cy + (float)(p.y - corner.y - 6) * zh; };
	auto putIcon = [&](AD2D_Image* icon, const Position& p) {
		if (!icon)
			return;
		int ix = (int)(screenX(p) - (float)(icon->GetWidth() / 2));
		int iy = (int)(screenY(p) - (float)(icon->GetHeight() / 2));
		gfx->PutImage(ix, iy, *icon);
	};

	if (map) {
		for (MarkersMap::iterator it = markers.begin(); it != markers.end(); ++it)
			if ((int)it->first.z == shownZ)
				putIcon(minimapIcon ? minimapIcon(it->second.first) : NULL, it->first);
	}

	const Position none(0, 0, 0);
	Position lastPos = none;
	for (WaypointsList::iterator it = waypoints.begin(); it != waypoints.end(); ++it) {
		const Position& pos = it->first;
		if ((int)pos.z == shownZ) {
			if (lastPos != none && lastPos != pos)
				gfx->PutLine(screenX(lastPos), screenY(lastPos), screenX(pos), screenY(pos), 1.0f);
			putIcon(waypointIcon ? waypointIcon(it->second.first) : NULL, pos);
		}
		lastPos = pos;
	}
	if (waypoints.size() > 2) {
		const Position& first = waypoints.front().first;
		if ((int)first.z == shownZ && lastPos != none)
			gfx->PutLine(screenX(lastPos), screenY(lastPos), screenX(first), screenY(first), 1.0f);
	}
}

std::string MiniMap::GetBlockFileName(const std::string& folder, int32_t x, int32_t y, uint8_t z) {
	char name[64];
	snprintf(name, sizeof(name), "/minimap/%02d%02d%02d.map", (int)x, (int)y, (int)z);
	return folder + name;
}

void MiniMap::SetBlockDefault(uint8_t* block) {
	memset(block, 0, MINIMAP_BLOCK_BYTES / 3);
	memset(block + MINIMAP_BLOCK_BYTES / 3, 0xFF, MINIMAP_BLOCK_BYTES / 3 * 2);
}

size_t MiniMap::ReadBlock(int file, uint8_t* block) {
	size_t done = 0;
	while (done < MINIMAP_BLOCK_BYTES) {
		ssize_t got = pread(file, block + done, MINIMAP_BLOCK_BYTES - done, (off_t)done);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			break;
		done += (size_t)got;
	}
	return done;
}

// The block goes to a temporary file first and replaces the old one by a rename,
// so that a crash at any moment leaves either the old block or the new one whole.
bool MiniMap::WriteBlock(const std::string& name, const uint8_t* block) {
	std::string temp = name + ".tmp";
	int file = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
	if (file < 0)
		return false;
	size_t done = 0;
	while (done < MINIMAP_BLOCK_BYTES) {
		ssize_t put = write(file, block + done, MINIMAP_BLOCK_BYTES - done);
		if (put < 0 && errno == EINTR)
			continue;
		if (put <= 0)
			break;
		done += (size_t)put;
	}
	bool ok = (close(file) == 0 && done == MINIMAP_BLOCK_BYTES);
	if (ok)
		ok = (rename(temp.c_str(), name.c_str()) == 0);
	if (!ok)
		unlink(temp.c_str());
	return ok;
}

void MiniMap::CloseReadFile() {
	if (rfile >= 0)
		close(rfile);
	rfile = -1;
	rfileN = MiniMapBlock();
}

void MiniMap::CloseWriteFile() {
	if (wfile >= 0)
		close(wfile);
	wfile = -1;
	wfileN = MiniMapBlock();
	wfileName.clear();
}

void MiniMap::FileGetMap(Position corner, int x, int y, int w, int h) {
	LOCKCLASS lockClass(lockMiniMap);
	if (w == MINIMAP_SIZE && h == MINIMAP_SIZE)
		ClearMiniMap();

	// Every call reads its blocks from disk again.
	CloseReadFile();

	std::string folder = (filesLocation ? filesLocation() : std::string());
	int floor = (int)corner.z + cz;
	if (floor >= 0 && floor <= 255) {
		for (int a = std::max(x, 0); a < x + w && a < MINIMAP_SIZE; a++)
			for (int b = std::max(y, 0); b < y + h && b < MINIMAP_SIZE; b++) {
				int64_t wx = (int64_t)corner.x - 119 + a;
				int64_t wy = (int64_t)corner.y - 121 + b;
				if (wx < 0 || wy < 0 || wx > INT32_MAX || wy > INT32_MAX)
					continue;
				MiniMapBlock block(BlockOf((int32_t)wx), BlockOf((int32_t)wy), (uint8_t)floor);
				if (block != rfileN) {
					CloseReadFile();
					SetBlockDefault(rdata);
					if (!folder.empty()) {
						std::string name = GetBlockFileName(folder, block.x, block.y, block.z);
						rfile = open(name.c_str(), O_RDONLY | O_CLOEXEC);
						if (rfile >= 0)
							ReadBlock(rfile, rdata);
					}
					rfileN = block;
				}
				int index = InBlock((int32_t)wy) * MINIMAP_BLOCK + InBlock((int32_t)wx);
				data[b * MINIMAP_SIZE + a] = rdata[index];
				sdata[b * MINIMAP_SIZE + a] = ReadLE16(rdata + 4096 + index * 2);
			}
	}
	updateImage = true;
}

void MiniMap::FileSetPix(Position pos, uint8_t color, uint16_t speed) {
	LOCKCLASS lockClass(lockMiniMap);
	if (pos.x < 0 || pos.y < 0)
		return;

	MiniMapBlock block(BlockOf(pos.x), BlockOf(pos.y), pos.z);
	if (block != wfileN) {
		FileFlush();
		CloseWriteFile();
		SetBlockDefault(wdata);
		std::string folder = (filesLocation ? filesLocation() : std::string());
		if (!folder.empty()) {
			std::string name = GetBlockFileName(folder, block.x, block.y, block.z);
			// Opened without truncating: until the next flush the old block stays on disk.
			wfile = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
			if (wfile >= 0) {
				ReadBlock(wfile, wdata);
				wfileName = name;
			}
			else {
				int file = open(name.c_str(), O_RDONLY | O_CLOEXEC);
				if (file >= 0) {
					ReadBlock(file, wdata);
					close(file);
				}
				Logger::AddLog("MiniMap::FileSetPix()", "Cannot open minimap file \"" + name + "\" for writing.", LOG_WARNING);
			}
		}
		wfileN = block;
	}

	int index = InBlock(pos.y) * MINIMAP_BLOCK + InBlock(pos.x);
	wdata[index] = color;
	wdata[4096 + index * 2] = (uint8_t)(speed & 0xFF);
	wdata[4096 + index * 2 + 1] = (uint8_t)(speed >> 8);
}

void MiniMap::FileFlush() {
	LOCKCLASS lockClass(lockMiniMap);
	if (wfile < 0 || !wfileN.valid)
		return;
	// The name the block was opened under: the folder may have changed since.
	const std::string& name = wfileName;
	if (!WriteBlock(name, wdata)) {
		Logger::AddLog("MiniMap::FileFlush()", "Cannot write minimap file \"" + name + "\".", LOG_WARNING);
		return;
	}
	// The held handle named the replaced file; it now names the new one.
	close(wfile);
	wfile = open(name.c_str(), O_RDWR | O_CLOEXEC);
}

void MiniMap::CloseFile() {
	LOCKCLASS lockClass(lockMiniMap);
	FileFlush();
	CloseReadFile();
	CloseWriteFile();
}


// Lua functions.

const char* MiniMap::luaKind = "MiniMap";

static Map* LuaMap() {
	return (MiniMap::gameMap ? MiniMap::gameMap() : NULL);
}

int MiniMap::LuaGetMiniMap(lua_State* L) {
	Map* map = LuaMap();
	MiniMap* minimap = (map ? map->GetMiniMap() : NULL);
	if (minimap)
		LuaScript::PushHandle(L, minimap, luaKind);
	else
		LuaScript::PushNumber(L, 0);
	return 1;
}

// The minimap argument is not used: the level is always the game map's.
int MiniMap::LuaChangeMiniMapLevel(lua_State* L) {
	lua_settop(L, 2);
	int64_t step = LuaScript::NumberToInteger(LuaScript::PopNumber(L));
	lua_settop(L, 0);
	// No step past the floors fits; a larger one must not wrap into a small one.
	if (step < -MAP_FLOORS || step > MAP_FLOORS)
		return 0;
	Map* map = LuaMap();
	if (map)
		map->MoveMiniMapLevel((int8_t)step);
	return 0;
}

int MiniMap::LuaResetMiniMapLevel(lua_State* L) {
	lua_settop(L, 0);
	Map* map = LuaMap();
	if (map)
		map->ResetMiniMapLevel();
	return 0;
}

int MiniMap::LuaSetMiniMapZoom(lua_State* L) {
	lua_settop(L, 2);
	double zoom = LuaScript::PopNumber(L);
	MiniMap* minimap = (MiniMap*)LuaScript::PopHandle(L, luaKind);
	if (!minimap)
		return 0;
	// The picture is scaled by the zoom: only the range that zooming itself keeps.
	if (!(zoom >= 1.0 && zoom <= 10.0)) {
		Logger::AddLog("MiniMap::LuaSetMiniMapZoom()", "Zoom out of range!", LOG_WARNING);
		return 0;
	}
	LOCKCLASS lockClass(lockMiniMap);
	minimap->SetZoom((float)zoom);
	return 0;
}

int MiniMap::LuaGetMiniMapZoom(lua_State* L) {
	lua_settop(L, 1);
	MiniMap* minimap = (MiniMap*)LuaScript::PopHandle(L, luaKind);
	double zoom = 0.0;
	if (minimap) {
		LOCKCLASS lockClass(lockMiniMap);
		zoom = minimap->GetZoom();
	}
	LuaScript::PushNumber(L, zoom);
	return 1;
}

int MiniMap::LuaChangeMiniMapZoom(lua_State* L) {
	lua_settop(L, 2);
	double multiplier = LuaScript::PopNumber(L);
	MiniMap* minimap = (MiniMap*)LuaScript::PopHandle(L, luaKind);
	// Every comparison with NaN fails, so the range check would let it through.
	if (minimap && multiplier == multiplier) {
		LOCKCLASS lockClass(lockMiniMap);
		minimap->ChangeZoom((float)multiplier);
	}
	return 0;
}

int MiniMap::LuaResetMiniMapZoom(lua_State* L) {
	lua_settop(L, 1);
	MiniMap* minimap = (MiniMap*)LuaScript::PopHandle(L, luaKind);
	if (minimap) {
		LOCKCLASS lockClass(lockMiniMap);
		minimap->ResetZoom();
	}
	return 0;
}

void MiniMap::LuaRegisterFunctions(lua_State* L) {
	lua_register(L, "getMiniMap", MiniMap::LuaGetMiniMap);
	lua_register(L, "changeMiniMapLevel", MiniMap::LuaChangeMiniMapLevel);
	lua_register(L, "resetMiniMapLevel", MiniMap::LuaResetMiniMapLevel);
	lua_register(L, "setMiniMapZoom", MiniMap::LuaSetMiniMapZoom);
	lua_register(L, "getMiniMapZoom", MiniMap::LuaGetMiniMapZoom);
	lua_register(L, "changeMiniMapZoom", MiniMap::LuaChangeMiniMapZoom);
	lua_register(L, "resetMiniMapZoom", MiniMap::LuaResetMiniMapZoom);
}
