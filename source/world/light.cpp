#include "world/light.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "media/ad2d.h"
#include "world/creature.h"
#include "world/distance.h"
#include "world/item.h"
#include "core/logger.h"
#include "world/magiceffect.h"
#include "world/map.h"
#include "platform/d3d9/d3d9.h"
#include "world/tile.h"

uint8_t Lights::globalColor = 0;
uint8_t Lights::globalLevel = 0;

LightMap Lights::staticMap;
LightMap Lights::dynamicMap;

LightsList Lights::staticLights;
LightsList Lights::dynamicLights;
LightPlaces Lights::staticPlaces;
LightPlaces Lights::dynamicPlaces;

MUTEX Lights::lockLights;

std::function<uint8_t()> Lights::ambientLight;
std::function<bool()> Lights::fullLight;


Light::Light(uint8_t color, uint8_t level) : color(color), level(level) { }

Light::~Light() { }


StaticItemLight::StaticItemLight(Item* item, uint8_t color, uint8_t level) : Light(color, level), item(item) {
	Lights::AddStaticLight(this);
}

StaticItemLight::~StaticItemLight() {
	Lights::RemoveStaticLight(this);
}


StaticMagicEffectLight::StaticMagicEffectLight(MagicEffect* magicEffect, uint8_t color, uint8_t level) :
	Light(color, level), magicEffect(magicEffect) {
	Lights::AddStaticLight(this);
}

StaticMagicEffectLight::~StaticMagicEffectLight() {
	Lights::RemoveStaticLight(this);
}


DynamicCreatureLight::DynamicCreatureLight(Creature* creature, uint8_t color, uint8_t level) :
	Light(color, level), creature(creature) {
	Lights::AddDynamicLight(this);
}

DynamicCreatureLight::~DynamicCreatureLight() {
	Lights::RemoveDynamicLight(this);
}


DynamicDistanceLight::DynamicDistanceLight(Distance* distance, uint8_t color, uint8_t level) :
	Light(color, level), distance(distance) {
	Lights::AddDynamicLight(this);
}

DynamicDistanceLight::~DynamicDistanceLight() {
	Lights::RemoveDynamicLight(this);
}


void Lights::SetGlobalColor(uint8_t color) {
	LOCKCLASS lockClass(lockLights);
	globalColor = color;
}

void Lights::SetGlobalLevel(uint8_t level) {
	LOCKCLASS lockClass(lockLights);
	globalLevel = level;
}

uint8_t Lights::GetGlobalColor() {
	LOCKCLASS lockClass(lockLights);
	return globalColor;
}

uint8_t Lights::GetGlobalLevel() {
	LOCKCLASS lockClass(lockLights);
	return globalLevel;
}

namespace {

// A light joins the end of its list once; false when it is on it already.
bool Enlist(LightsList& lights, LightPlaces& places, Light* light) {
	if (places.count(light))
		return false;
	places[light] = lights.insert(lights.end(), light);
	return true;
}

// False when the light is not on the list.
bool Delist(LightsList& lights, LightPlaces& places, Light* light) {
	LightPlaces::iterator place = places.find(light);
	if (place == places.end())
		return false;
	lights.erase(place->second);
	places.erase(place);
	return true;
}

}

void Lights::AddStaticLight(Light* light) {
	LOCKCLASS lockClass(lockLights);
	if (!Enlist(staticLights, staticPlaces, light))
		Logger::AddLog("Lights::AddStaticLight()", "Static light already on list!", LOG_ERROR);
}

void Lights::AddDynamicLight(Light* light) {
	LOCKCLASS lockClass(lockLights);
	if (!Enlist(dynamicLights, dynamicPlaces, light))
		Logger::AddLog("Lights::AddDynamicLight()", "Dynamic light already on list!", LOG_ERROR);
}

void Lights::RemoveStaticLight(Light* light) {
	LOCKCLASS lockClass(lockLights);
	if (!Delist(staticLights, staticPlaces, light))
		Logger::AddLog("Lights::RemoveStaticLight()", "Static light not on list!", LOG_ERROR);
}

void Lights::RemoveDynamicLight(Light* light) {
	LOCKCLASS lockClass(lockLights);
	if (!Delist(dynamicLights, dynamicPlaces, light))
		Logger::AddLog("Lights::RemoveDynamicLight()", "Dynamic light not on list!", LOG_ERROR);
}

size_t Lights::GetStaticLightsCount() {
	LOCKCLASS lockClass(lockLights);
	return staticLights.size();
}

size_t Lights::GetDynamicLightsCount() {
	LOCKCLASS lockClass(lockLights);
	return dynamicLights.size();
}


uint8_t Lights::GetAmbientLight() {
	uint8_t ambient = ambientLight ? ambientLight() : 0;
	return std::min<uint8_t>(ambient, 100);
}

bool Lights::IsFullLight() {
	return fullLight && fullLight();
}

bool Lights::GetLightPlace(Light* light, Position& pos, float& ox, float& oy) {
	pos = Position(0, 0, 0);
	ox = 0.0f;
	oy = 0.0f;

	// Most lights are items' (a window's torches): told apart by their exact type first.
	if (light && typeid(*light) == typeid(StaticItemLight)) {
		StaticItemLight* itemLight = static_cast<StaticItemLight*>(light);
		if (itemLight->item)
			pos = itemLight->item->pos;
	}
	else if (StaticItemLight* itemLight = dynamic_cast<StaticItemLight*>(light)) {
		if (itemLight->item)
			pos = itemLight->item->pos;
	}
	else if (StaticMagicEffectLight* effectLight = dynamic_cast<StaticMagicEffectLight*>(light)) {
		if (effectLight->magicEffect)
			pos = effectLight->magicEffect->pos;
	}
	else if (DynamicCreatureLight* creatureLight = dynamic_cast<DynamicCreatureLight*>(light)) {
		if (creatureLight->creature) {
			pos = creatureLight->creature->pos;
			creatureLight->creature->GetStepOffset(ox, oy);
		}
	}
	else if (DynamicDistanceLight* distanceLight = dynamic_cast<DynamicDistanceLight*>(light)) {
		Distance* distance = distanceLight->distance;
		if (distance) {
			pos = distance->GetFromPosition();
			Position to = distance->GetToPosition();
			float maxLiveTime = distance->GetMaxLiveTime();
			// A projectile that does not move has no part of its flight done; it is not shown.
			if (maxLiveTime == 0.0f)
				return false;
			float f = 1.0f - (maxLiveTime - distance->GetLiveTime()) / maxLiveTime;
			ox = f * (float)(to.x - pos.x);
			oy = f * (float)(to.y - pos.y);
		}
	}
	return true;
}

namespace {

// What a light of level r and that colour gives a cell dx, dy squares from its
// centre; false where it gives nothing (from its radius on).
inline bool LightAt(float dx, float dy, int r, const COLOR& color, uint8_t candidate[3]) {
	float d2 = dx * dx + dy * dy;
	// sqrt(d2) >= r there, so v would be 0.
	if (d2 >= (float)r * (float)r)
		return false;
	float d = std::sqrt(d2);
	float v = std::min(std::max(((float)r - d) / 6.0f, 0.0f), 1.0f);
	candidate[0] = (uint8_t)(v * 255.0f * color.r);
	candidate[1] = (uint8_t)(v * 255.0f * color.g);
	candidate[2] = (uint8_t)(v * 255.0f * color.b);
	return true;
}

// A standing light's centre is a cell's centre, so what it gives each cell of its
// square depends on its level and colour alone: worked out once for all the
// lights alike (the torches of a window are mostly one kind).
struct LightKernel {
	int r;
	uint8_t color;
	std::vector<uint8_t> cells;	// (2r + 1) by (2r + 1) cells, 3 channels each

	LightKernel(int r, uint8_t colorIndex) : r(r), color(colorIndex), cells((size_t)(2 * r + 1) * (2 * r + 1) * 3, 0) {
		COLOR c = AD2D_Window::ConvertColorSTD(colorIndex);
		for (int di = -r; di <= r; di++)
			for (int dj = -r; dj <= r; dj++)
				LightAt((float)di, (float)dj, r, c, &cells[((size_t)(di + r) * (2 * r + 1) + (size_t)(dj + r)) * 3]);
	}
};

const int maxKernelLevel = 16;

}

void Lights::UpdateLightMap(Map* map, bool dynamic) {
	LOCKCLASS lockClassMap(Map::lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	LOCKCLASS lockClass(lockLights);

	if (IsFullLight())
		return;

	LightMap& grid = dynamic ? dynamicMap : staticMap;
	memset(grid, 0, sizeof(LightMap));

	if (!map) {
		Logger::AddLog(dynamic ? "Lights::UpdateDynamicLightMap()" : "Lights::UpdateStaticLightMap()",
			"Pointer to map is NULL!", LOG_WARNING);
		return;
	}

	Position corner = map->GetCorner();
	POINT zRange = map->GetZ();
	int fromZ = zRange.x;
	int toZ = zRange.y;
	LightsList& lights = dynamic ? dynamicLights : staticLights;

	// Where each light stands, looked up once for all floors.
	struct Placed {
		Light* light;
		Position pos;
		float ox;
		float oy;
	};
	std::vector<Placed> placed;
	placed.reserve(lights.size());
	for (LightsList::iterator it = lights.begin(); it != lights.end(); it++) {
		Placed place;
		place.light = *it;
		if (GetLightPlace(place.light, place.pos, place.ox, place.oy) &&
			(int)place.pos.z <= fromZ && (int)place.pos.z >= toZ)
			placed.push_back(place);
	}

	std::vector<LightKernel> kernels;

	// From the bottom up, so that a roof's own lights are laid over the dark a
	// roof casts on the lights below it.
	for (int z = fromZ; z >= toZ; z--) {
		int offset = z - (int)corner.z;
		// Whether a roof hides each cell's tile on this floor: asked once per cell,
		// though the lights' squares overlap. -1 not asked yet.
		int8_t hidden[LIGHTMAP_WIDTH][LIGHTMAP_HEIGHT];
		memset(hidden, -1, sizeof(hidden));
		for (size_t n = 0; n < placed.size(); n++) {
			Light* light = placed[n].light;
			Position pos = placed[n].pos;
			float ox = placed[n].ox, oy = placed[n].oy;
			if ((int)pos.z != z)
				continue;

			int r = light->level;
			COLOR color = AD2D_Window::ConvertColorSTD(light->color);
			float cx = (float)(pos.x + offset - corner.x + 1);
			float cy = (float)(pos.y + offset - corner.y + 1);
			int fromI, toI, fromJ, toJ;
			if (dynamic) {
				cx += ox;
				cy += oy;
				int lx = (int)cx;
				int ly = (int)cy;
				fromI = lx - r - 1; toI = lx + r + 1;
				fromJ = ly - r - 1; toJ = ly + r + 1;
			}
			else {
				int lx = (int)cx;
				int ly = (int)cy;
				fromI = lx - r; toI = lx + r;
				fromJ = ly - r; toJ = ly + r;
			}
			// Cells outside the grid take nothing, so the square is cut to it.
			fromI = std::max(fromI, 0); toI = std::min(toI, LIGHTMAP_WIDTH - 1);
			fromJ = std::max(fromJ, 0); toJ = std::min(toJ, LIGHTMAP_HEIGHT - 1);
			// A square wholly off the grid is empty once cut: no cell of it may be named.
			if (fromI > toI || fromJ > toJ)
				continue;

			if (!dynamic && r <= maxKernelLevel) {
				LightKernel* kernel = NULL;
				for (size_t k = 0; k < kernels.size() && !kernel; k++)
					if (kernels[k].r == r && kernels[k].color == light->color)
						kernel = &kernels[k];
				if (!kernel) {
					kernels.emplace_back(r, light->color);
					kernel = &kernels.back();
				}
				int lx = (int)cx;
				int ly = (int)cy;
				// A column of the grid is one run of bytes, and so is the kernel's: where no
				// roof hides a cell of it, the run takes the larger byte by byte.
				for (int i = fromI; i <= toI; i++) {
					bool anyHidden = false;
					for (int j = fromJ; j <= toJ; j++) {
						// The roof over the tile this cell stands for.
						if (hidden[i][j] < 0)
							hidden[i][j] = map->IsHiddenTileLocked(i - 1, j - 1, z, toZ) ? 1 : 0;
						anyHidden = anyHidden || hidden[i][j];
					}
					const uint8_t* candidate = &kernel->cells[((size_t)(i - lx + r) * (2 * r + 1) + (size_t)(fromJ - ly + r)) * 3];
					uint8_t* cell = grid[i][fromJ];
					int bytes = (toJ - fromJ + 1) * 3;
					if (!anyHidden) {
						for (int k = 0; k < bytes; k++)
							cell[k] = std::max(cell[k], candidate[k]);
						continue;
					}
					for (int j = fromJ; j <= toJ; j++, cell += 3, candidate += 3) {
						if (hidden[i][j]) {
							cell[0] = cell[1] = cell[2] = 0;
							continue;
						}
						for (int k = 0; k < 3; k++)
							cell[k] = std::max(cell[k], candidate[k]);
					}
				}
				continue;
			}

			for (int i = fromI; i <= toI; i++)
				for (int j = fromJ; j <= toJ; j++) {
					uint8_t* cell = grid[i][j];
					// The roof over the tile this cell stands for.
					if (hidden[i][j] < 0)
						hidden[i][j] = map->IsHiddenTileLocked(i - 1, j - 1, z, toZ) ? 1 : 0;
					if (hidden[i][j]) {
						cell[0] = cell[1] = cell[2] = 0;
						continue;
					}
					uint8_t candidate[3];
					if (!LightAt((float)i - cx, (float)j - cy, r, color, candidate))
						continue;
					for (int k = 0; k < 3; k++)
						cell[k] = std::max(cell[k], candidate[k]);
				}
		}
	}
}

void Lights::UpdateStaticLightMap(Map* map) {
	UpdateLightMap(map, false);
}

void Lights::UpdateDynamicLightMap(Map* map) {
	UpdateLightMap(map, true);
}

void Lights::GetPrintMap(uint8_t z, LightMap& printMap) {
	LOCKCLASS lockClass(lockLights);

	float a = (float)GetAmbientLight() / 100.0f;
	uint8_t g[3];
	g[0] = g[1] = g[2] = (uint8_t)(a * 255.0f);
	// Under ground the sun does not reach.
	if (z <= 7) {
		COLOR world = AD2D_Window::ConvertColorSTD(globalColor);
		float channels[3] = { world.r, world.g, world.b };
		for (int k = 0; k < 3; k++)
			g[k] = (uint8_t)std::min(channels[k] * globalLevel * (1.0f - a) + a * 255.0f, 255.0f);
	}

	for (int i = 0; i < LIGHTMAP_WIDTH; i++)
		for (int j = 0; j < LIGHTMAP_HEIGHT; j++)
			for (int k = 0; k < 3; k++)
				printMap[i][j][k] = std::max(g[k], std::max(staticMap[i][j][k], dynamicMap[i][j][k]));
}

void Lights::PrintLightMap(AD2D_Window* gfx, uint8_t z, float x, float y, float width, float height) {
	LOCKCLASS lockClass(lockLights);

	if (IsFullLight() || !gfx)
		return;

	LightMap printMap;
	GetPrintMap(z, printMap);

	// The scene is multiplied by the grid's colour.
	AD2D_Window::SetBlendFunc(BLEND_ZERO, BLEND_SRCCOLOR);
	if (AD2D_Window::_mode == API_DIRECT3D)
		PrintLightMapD3D(gfx, printMap, x, y, width, height);
	else
		PrintLightMapGL(printMap, x, y, width, height);
	AD2D_Window::SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
}

void Lights::PrintLightMapGL(const LightMap& printMap, float x, float y, float width, float height) {
	AD2D_Window* window = AD2D_Window::GetPointer();
	if (!window || !window->GetHRC() || !AD2D_Window::OnMainThread())
		return;

	static const int corners[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
	const int cellsX = LIGHTMAP_WIDTH - 1, cellsY = LIGHTMAP_HEIGHT - 1;
	auto sameColour = [](const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; };
	// A cell whose four corners share a colour is of that colour throughout: such
	// cells are kept with the window's quads, a rectangle for each stretch of them
	// along a row, which a software rasterizer draws along its fast path together
	// with what lies under them. The shaded cells are drawn apart.
	bool shaded[LIGHTMAP_WIDTH - 1][LIGHTMAP_HEIGHT - 1];
	bool anyShaded = false;
	for (int i = 0; i < cellsX; i++)
		for (int j = 0; j < cellsY; j++) {
			const uint8_t* corner = printMap[i][j];
			shaded[i][j] = !sameColour(corner, printMap[i + 1][j]) || !sameColour(corner, printMap[i + 1][j + 1]) ||
				!sameColour(corner, printMap[i][j + 1]);
			anyShaded = anyShaded || shaded[i][j];
		}
	COLOR color = AD2D_Window::GetColor();
	for (int j = 0; j < cellsY; j++)
		for (int i = 0; i < cellsX;) {
			if (shaded[i][j]) {
				i++;
				continue;
			}
			const uint8_t* cell = printMap[i][j];
			int end = i + 1;
			while (end < cellsX && !shaded[end][j] && sameColour(printMap[end][j], cell))
				end++;
			AD2D_Window::SetColor(cell[0] / 255.0f, cell[1] / 255.0f, cell[2] / 255.0f, 1.0f);
			window->PutRect(x + width * ((float)i - 0.5f), y + height * ((float)j - 0.5f),
				x + width * ((float)end - 0.5f), y + height * ((float)j + 0.5f));
			i = end;
		}
	AD2D_Window::SetColor(color.r, color.g, color.b, color.a);
	if (!anyShaded)
		return;

	AD2D_Window::FlushGL();
	// A software rasterizer draws a block of the window along its fast path only when
	// it can draw everything in it so, which it cannot do for quads of blended colours:
	// what is drawn before the shaded cells, and after them, is drawn apart from them.
	glFlush();
	// The shaded cells' corners, each its place and colour, handed over in one array
	// rather than call by call.
	struct Corner {
		float x, y, r, g, b, a;
	};
	Corner shadedCorners[(LIGHTMAP_WIDTH - 1) * (LIGHTMAP_HEIGHT - 1) * 4];
	GLsizei count = 0;
	for (int i = 0; i < cellsX; i++)
		for (int j = 0; j < cellsY; j++) {
			if (!shaded[i][j])
				continue;
			for (int k = 0; k < 4; k++) {
				int ci = i + corners[k][0];
				int cj = j + corners[k][1];
				const uint8_t* cell = printMap[ci][cj];
				shadedCorners[count++] = { x + width * ((float)ci - 0.5f), y + height * ((float)cj - 0.5f),
					cell[0] / 255.0f, cell[1] / 255.0f, cell[2] / 255.0f, 1.0f };
			}
		}
	glDisable(GL_TEXTURE_2D);
	glEnableClientState(GL_VERTEX_ARRAY);
	glEnableClientState(GL_COLOR_ARRAY);
	glVertexPointer(2, GL_FLOAT, (GLsizei)sizeof(Corner), &shadedCorners[0].x);
	glColorPointer(4, GL_FLOAT, (GLsizei)sizeof(Corner), &shadedCorners[0].r);
	glDrawArrays(GL_QUADS, 0, count);
	glDisableClientState(GL_COLOR_ARRAY);
	glDisableClientState(GL_VERTEX_ARRAY);
	glFlush();
	glEnable(GL_TEXTURE_2D);

	// What comes next is drawn in the renderer's own colour again.
	glColor4f(color.r, color.g, color.b, color.a);
}

void Lights::PrintLightMapD3D(AD2D_Window* gfx, const LightMap& printMap, float x, float y, float width, float height) {
	IDirect3DDevice9* device = gfx->GetD3DDEV();
	IDirect3DVertexBuffer9* buffer = gfx->GetD3DVB();
	if (!device || !buffer)
		return;

	// A grid of opaque white multiplies every channel by 255 / 255, which
	// leaves the scene as it is to the bit, as a day's light does: nothing is drawn.
	uint32_t alpha = AD2D_ColorToARGB(AD2D_Window::GetColor()) & 0xFF000000;
	bool white = alpha == 0xFF000000u;
	for (int i = 0; i < LIGHTMAP_WIDTH && white; i++)
		for (int j = 0; j < LIGHTMAP_HEIGHT && white; j++)
			white = printMap[i][j][0] == 255 && printMap[i][j][1] == 255 && printMap[i][j][2] == 255;
	if (white)
		return;

	// Two triangles a cell, one list for the whole grid.
	static const int corners[6][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 0 }, { 1, 1 }, { 0, 1 } };
	const UINT count = (LIGHTMAP_WIDTH - 1) * (LIGHTMAP_HEIGHT - 1) * 6;
	D3DCUSTOMVERTEX* vertices = NULL;
	if (FAILED(buffer->Lock(0, count * sizeof(D3DCUSTOMVERTEX), (void**)&vertices, 0)))
		return;

	AD2D_Viewport viewport = gfx->GetCurrentViewport();
	size_t n = 0;
	for (int i = 0; i < LIGHTMAP_WIDTH - 1; i++)
		for (int j = 0; j < LIGHTMAP_HEIGHT - 1; j++)
			for (int k = 0; k < 6; k++) {
				int ci = i + corners[k][0];
				int cj = j + corners[k][1];
				const uint8_t* cell = printMap[ci][cj];
				D3DCUSTOMVERTEX& vertex = vertices[n++];
				vertex.x = x + width * ((float)ci - 0.5f) + (float)viewport.startX;
				vertex.y = y + height * ((float)cj - 0.5f) + (float)viewport.startY;
				vertex.z = 0.0f;
				vertex.rhw = 1.0f;
				vertex.color = alpha | (uint32_t)cell[0] << 16 | (uint32_t)cell[1] << 8 | (uint32_t)cell[2];
				vertex.u = 0.0f;
				vertex.v = 0.0f;
			}
	buffer->Unlock();

	device->SetTexture(0, NULL);
	device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, count / 3);
}
