/*
 * Draws the floors around the player and what lies over them. RenderMap paints the scene into a
 * texture that PrintMap later stretches over the view; with that option off, PrintMap paints the
 * squares straight into the view. Both go through PrintScene and PrintTile, and SceneGrid hides
 * the difference in scale. The scene pass fills the list of creatures, from which PrintOverlays
 * then draws names, bars and icons before the light and the messages. The map and tile locks are
 * held during both passes.
 */
#include "world/map.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include "media/ad2d.h"
#include "world/creature.h"
#include "world/distance.h"
#include "world/item.h"
#include "world/light.h"
#include "core/logger.h"
#include "world/magiceffect.h"
#include "world/messages.h"
#include "world/particle.h"
#include "world/player.h"
#include "core/realtime.h"
#include "world/tile.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"

AD2D_Image& Map::mapImage = *new AD2D_Image;
MapCreaturesList Map::creatures;
// True from the end of a successful RenderMap until PrintMap has used the picture or the texture
// is released.
bool Map::mapUpdated = false;
std::function<SceneOptions()> Map::sceneOptions = []() { return SceneOptions(); };

// The frame buffer the scene texture is drawn through on OpenGL, so that the
// visible back buffer never holds a turned copy of the scene.
static GLuint mapFramebuffer = 0;

static const float scenePi = 3.14159265358979f;

// Calling an empty std::function throws, so a hook that was cleared falls back to the default
// options.
static SceneOptions CurrentOptions() {
	return Map::sceneOptions ? Map::sceneOptions() : SceneOptions();
}

// Cell 0 lies one square outside the view, hence the last subtraction: cell 8 at rest starts at 32
// * 8 - 32 = 224, the middle one of 15 columns. In the texture each part is cut to whole pixels by
// itself.
float SceneGrid::X(int cx, float walkX, float liftX) const {
	if (toTexture)
		return (float)(32 * cx + (int)(32.0f * walkX) - (int)liftX - (int)(32.0f * stepX) - 32);
	// The lift is given for 32-pixel squares and grows with the square: 8 becomes 16 when s is 64.
	return originX + s * (cx + walkX - stepX - 1) - s * liftX / 32.0f;
}

float SceneGrid::Y(int cy, float walkY, float liftY) const {
	if (toTexture)
		return (float)(32 * cy + (int)(32.0f * walkY) - (int)liftY - (int)(32.0f * stepY) - 32);
	return originY + s * (cy + walkY - stepY - 1) - s * liftY / 32.0f;
}

// Only the width sets the scale: a view 960 wide has squares of 64 and a zoom of 2. Unstretched,
// the 480 by 352 picture is centred, so 800 by 600 gives offsets of 160 and 124. X0 and Y0 are the
// corner of cell 0, one square before the picture.
ViewGeometry Map::GetViewGeometry(int oX, int oY, int width, int height, bool dontStrech, float stepX, float stepY) {
	ViewGeometry view;
	view.ratio = dontStrech ? 32.0f : (float)width / 15.0f;
	view.zoom = dontStrech ? 1.0f : view.ratio / 32.0f;
	view.wndOffsetX = dontStrech ? (width - 480) / 2 : 0;
	view.wndOffsetY = dontStrech ? (height - 352) / 2 : 0;
	view.X0 = oX + view.wndOffsetX - view.ratio * stepX - view.ratio;
	view.Y0 = oY + view.wndOffsetY - view.ratio * stepY - view.ratio;
	return view;
}

// A large item reaches left and up from its own cell: 2 by 2 at (5, 5) covers (4, 4), (5, 4) and
// (4, 5). Cells may fall outside the window, so the caller must expect to find no tile there.
std::list<POINT> Map::GetCoveredCells(int x, int y, int width, int height) {
	std::list<POINT> cells;
	for (int i = 0; i < width; i++)
		for (int j = 0; j < height; j++)
			if (i != 0 || j != 0)
				cells.push_back(doPOINT(x - i, y - j));
	cells.sort();
	return cells;
}

void Map::GetPosArrowRect(const ViewGeometry& view, int cx, int cy, float stepX, float stepY, time_lt time,
	float& x1, float& y1, float& x2, float& y2) {
	float ratio = view.ratio;
	float px = ratio * cx + view.wndOffsetX - ratio * stepX - ratio;
	// One and a half squares above the marked cell. The bottom edge, two squares lower, therefore
	// rests at the middle of that cell while the other edges move.
	float py = ratio * cy + view.wndOffsetY - ratio * stepY - 2.5f * ratio;
	float period = (float)(time % 1000) / 1000.0f;
	// One swing a second. With squares of 32, at 250 ms the arrow is 40 wide and 80 high, at 750
	// ms 24 wide and 48 high.
	float factor = std::sin(2.0f * scenePi * period);
	float factorX = ratio / 8.0f * factor;
	float factorY = ratio / 4.0f * factor;
	x1 = px - factorX;
	y1 = py - 2.0f * factorY;
	x2 = px + ratio + factorX;
	y2 = py + 2.0f * ratio;
}

DirectionArrow Map::GetDirectionArrow(Position dirPos, Position playerPos, Position creaturePos,
	float stepX, float stepY, int oX, int oY, int width, int height, int imageWidth, int imageHeight,
	float zoom, time_lt time) {
	DirectionArrow arrow;
	arrow.shown = false;
	arrow.x = (float)(oX + width / 2);
	arrow.y = (float)(oY + height / 2);
	arrow.angle = 0.0f;
	arrow.dist = 0.0f;
	arrow.hint = 0;
	// No target is set, or the player has reached it: neither hint nor border arrow.
	if (dirPos == Position(0, 0, 0) || dirPos == playerPos)
		return arrow;

	// The hint is on for 700 ms of every second. A smaller z is a higher floor, so a target on
	// floor 6 seen from floor 7 gives 1.
	if (time % 1000 <= 699) {
		if (dirPos.z < playerPos.z)
			arrow.hint = 1;
		else if (dirPos.z > playerPos.z)
			arrow.hint = 2;
	}

	int wdh = (width - 2 * oX - imageWidth) / 2;
	int hgt = (height - 2 * oY - imageHeight) / 2;
	// The way to the target in pixels of the 32-pixel scale, less the part of a step the view is
	// already shifted by.
	float xDist = 32.0f * (dirPos.x - creaturePos.x) - 32.0f * stepX;
	float yDist = 32.0f * (dirPos.y - creaturePos.y) - 32.0f * stepY;
	float length = std::sqrt(xDist * xDist + yDist * yDist);
	// Under the player's feet the arrow points nowhere: no border arrow.
	if (length < 0.5f)
		return arrow;

	float rad;
	// The angle runs clockwise from straight up. The arctangent covers only the upper half, so a
	// target below gets half a turn more: 32 right and 32 down gives -45 + 180 = 135 degrees.
	// Level targets are set apart to avoid dividing by zero.
	if (yDist != 0.0f) {
		rad = std::atan(-xDist / yDist);
		if (yDist > 0.0f)
			rad += scenePi;
	}
	else
		rad = xDist < 0.0f ? 4.712389f : 1.5707964f;
	float xP = std::sin(rad);
	float yP = -std::cos(rad);

	// A component near zero would put the border at an infinite distance.
	const float tiny = 1e-6f;
	// How far the ray runs to the top or bottom border and to a side border; -1 marks a border it
	// never meets. At 45 degrees with hgt 160 and wdh 224 these are 226 and 316, and the nearer
	// one is taken.
	float byY = std::fabs(yP) > tiny ? std::fabs(std::trunc(hgt / yP)) : -1.0f;
	float byX = std::fabs(xP) > tiny ? std::fabs(std::trunc(wdh / xP)) : -1.0f;
	float dist;
	if ((int)yP == 1 || (int)yP == -1)
		dist = byY;
	else if ((int)xP == 1 || (int)xP == -1)
		dist = byX;
	else if (byY < 0.0f)
		dist = byX;
	else if (byX < 0.0f)
		dist = byY;
	else
		dist = std::min(byY, byX);
	if (dist < 0.0f)
		dist = 0.0f;

	// A target inside the view stops the arrow half a square short of it: three squares away at
	// zoom 2 gives (96 - 16) * 2 = 160.
	float pixDist = (length - 16.0f) * zoom;
	if (dist > pixDist)
		dist = pixDist;

	arrow.shown = true;
	arrow.dist = dist;
	arrow.x += xP * dist;
	arrow.y += yP * dist;
	arrow.angle = rad * 180.0f / scenePi;
	return arrow;
}

void Map::ReleaseMapImage() {
	LOCKCLASS lockClass(lockMap);
	// Deleting a frame buffer needs a current OpenGL context. Elsewhere the number is merely
	// dropped, so that it is not used with a later context.
	if (mapFramebuffer && AD2D_Window::GetPointer() && AD2D_Window::_mode == API_OPENGL && AD2D_Window::OnMainThread())
		glDeleteFramebuffers(1, &mapFramebuffer);
	mapFramebuffer = 0;
	// Without a renderer the texture went with its context.
	if (AD2D_Window::GetPointer() && mapImage.texture)
		mapImage.Create(0, 0, 0u);
	mapImage.texture = 0;
	if (mapImage.textureD3D)
		mapImage.Create(0, 0, (IDirect3DTexture9*)NULL);
	// With the texture gone PrintMap must not put it, and the overlays must not follow creatures
	// of a scene that is no longer shown.
	mapUpdated = false;
	creatures.clear();
}

// On true the texture is the render target and EndTextureScene must follow. On false the window's
// own target is still in place, and the caller only has to restore the viewport.
bool Map::BeginTextureScene(AD2D_Window* gfx) {
	if (AD2D_Window::_mode == API_DIRECT3D) {
		IDirect3DDevice9* device = gfx->GetD3DDEV();
		if (!device)
			return false;
		if (!mapImage.textureD3D) {
			// In the order of the sprites' textures and the back buffer, so that
			// neither the scene's sprites nor the scene itself are turned round
			// from one order of red and blue to the other as they are blended.
			IDirect3DTexture9* texture = NULL;
			// Direct3D 9 allows render targets only in the default pool. The texture is made on
			// first use and kept for later scenes.
			if (FAILED(D3DXCreateTexture(device, 512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture)) || !texture) {
				Logger::AddLog("Map::RenderMap()", "The scene texture cannot be made!", LOG_WARNING);
				return false;
			}
			mapImage.Create(512, 512, texture);
			IDirect3DSurface9* surface = NULL;
			// Without a surface the texture cannot be bound; the null kept here makes the check
			// below refuse the scene.
			if (FAILED(texture->GetSurfaceLevel(0, &surface)))
				surface = NULL;
			mapImage.surfaceD3D = surface;
			mapImage.AdjustSize(480, 352);
		}
		if (!mapImage.surfaceD3D)
			return false;
		// The target is changed between scenes: the one open on the window is closed and another
		// begun on the texture. The caller must therefore have a scene open.
		device->EndScene();
		device->SetRenderTarget(0, mapImage.surfaceD3D);
		device->BeginScene();
		// A new render target takes the whole of it as viewport: it is cleared whole.
		gfx->SetViewport(0, 0, 512, 512);
		gfx->ClearBuffers();
		// The scene is drawn where its picture is read: the picture and the one
		// texel past its right and bottom edges that a filter stretching it
		// reaches. What is drawn beyond would never be seen.
		gfx->SetViewport(0, 0, std::min(512, mapImage.GetWidth() + 1), std::min(512, mapImage.GetHeight() + 1));
		return true;
	}
	if (!gfx->GetHRC() || !AD2D_Window::OnMainThread())
		return false;
	// What was kept to draw goes to the window's frame buffer before the scene's is bound.
	AD2D_Window::FlushGL();

	if (mapImage.texture == 0) {
		std::vector<unsigned char> pixels((size_t)512 * 512 * 4, 0);
		mapImage.Create(512, 512, pixels.data());
		mapImage.AdjustSize(480, 352);
		// The old frame buffer was attached to the former texture, so it goes too and is built
		// again for the new one.
		if (mapFramebuffer)
			glDeleteFramebuffers(1, &mapFramebuffer);
		mapFramebuffer = 0;
	}
	if (mapImage.texture == 0)
		return false;
	// The scene is drawn into the texture.
	mapImage.ForgetTexels();
	if (mapFramebuffer == 0) {
		glGenFramebuffers(1, &mapFramebuffer);
		glBindFramebuffer(GL_FRAMEBUFFER, mapFramebuffer);
		glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mapImage.texture, 0);
		// An incomplete frame buffer is unbound and deleted, which returns drawing to the window
		// and lets the next call try again from the start.
		if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
			glBindFramebuffer(GL_FRAMEBUFFER, 0);
			glDeleteFramebuffers(1, &mapFramebuffer);
			mapFramebuffer = 0;
			Logger::AddLog("Map::RenderMap()", "The scene texture cannot be drawn into!", LOG_WARNING);
			return false;
		}
	}
	else
		glBindFramebuffer(GL_FRAMEBUFFER, mapFramebuffer);

	// y = 0 at the bottom: the scene's top row lands in the texture's first row.
	glViewport(0, 0, 512, 512);
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	gluOrtho2D(0.0, 512.0, 0.0, 512.0);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	// Only the scene's picture is read from the texture, with the texels that a filter
	// reaches one beyond its right and bottom edges: the squares drawn past them, and
	// a clear of the whole texture, would cost the rasterizer a good part of the
	// scene's work for nothing.
	glScissor(0, 0, mapImage.virtualWidth + 1, mapImage.virtualHeight + 1);
	// glClear obeys the scissor, so it has to be on before the clear to limit it.
	glEnable(GL_SCISSOR_TEST);
	glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
	glClear(GL_COLOR_BUFFER_BIT);
	// The scene's quads are drawn as given, in its own projection.
	AD2D_Window::BeginForeignGL();
	return true;
}

void Map::EndTextureScene(AD2D_Window* gfx) {
	if (AD2D_Window::_mode == API_DIRECT3D) {
		IDirect3DDevice9* device = gfx->GetD3DDEV();
		if (!device)
			return;
		device->EndScene();
		// Undoes the switch of BeginTextureScene and leaves a scene open on the back buffer, as
		// the caller had it.
		device->SetRenderTarget(0, gfx->GetD3DBackBuffer());
		device->BeginScene();
		return;
	}
	// The scene's quads go to its texture before the window's frame buffer is bound.
	AD2D_Window::EndForeignGL();
	// Left on, the scissor would cut off the window's own drawing as well.
	glDisable(GL_SCISSOR_TEST);
	glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// effects: whether the tile held a magic effect when the floor began; the others
// skip the look through the effects.
void Map::PrintTile(AD2D_Window* gfx, const SceneGrid& grid, bool textureMode, Tile* tile, int x, int y, int z, Position pos, bool effects) {
	int direction = tile->IsHorizontal() ? 1 : (tile->IsVertical() ? 2 : 0);
	// Grows with each down item that has height and lifts what follows up and to the left: after
	// two items of height 8 the next is drawn 16 pixels off. Creatures and effects on the tile get
	// the full sum.
	int height = 0;
	std::list<POINT> topRepeats;

	for (ThingsList::iterator it = tile->downThings.begin(); it != tile->downThings.end(); ++it) {
		Item* item = Item::Of(*it);
		// An item in mid-step is not drawn at rest and adds no height; PrintScene draws those with
		// a negative step after the floor's tiles.
		if (!item || item->step != 0.0f)
			continue;
		ItemType* type = (*item)();
		float offX = (type && type->hasOffset) ? (float)type->xOffset : 0.0f;
		float offY = (type && type->hasOffset) ? (float)type->yOffset : 0.0f;
		float X = grid.X(x, 0.0f, height + offX);
		float Y = grid.Y(y, 0.0f, height + offY);
		if (item->GetShine())
			item->PrintItemShine(gfx, pos, X, Y, grid.s, grid.s, direction, item->GetShine());
		item->PrintItemOfType(gfx, type, pos, X, Y, grid.s, grid.s, direction);
		if (!type)
			continue;
		if (type->hasHeight)
			height += type->height;
		bool qualifies = textureMode ? type->drawWithHeightOffset : !type->notMoveable;
		// Cells to the left and above were drawn earlier in PrintScene's order, so a large item
		// paints over what stood there. They are noted to have their creatures and top items drawn
		// again.
		if (qualifies && (type->m_width > 1 || type->m_height > 1))
			topRepeats.splice(topRepeats.end(), GetCoveredCells(x, y, type->m_width, type->m_height));
	}

	// Each item's cells come sorted, but several large items on one tile need their joined list
	// put in row order again.
	topRepeats.sort();
	for (std::list<POINT>::iterator it = topRepeats.begin(); it != topRepeats.end(); ++it) {
		Tile* covered = GetTile(it->x, it->y, z);
		if (!covered)
			continue;
		int coveredHeight = covered->GetDownHeight();
		Position coveredPos = covered->pos;
		for (ThingsList::iterator ct = covered->creatureThings.begin(); ct != covered->creatureThings.end(); ++ct) {
			Creature* creature = Creature::Of(*ct);
			if (!creature)
				continue;
			float wx, wy;
			creature->GetStepOffset(wx, wy);
			float X = grid.X(it->x, wx, (float)coveredHeight);
			float Y = grid.Y(it->y, wy, (float)coveredHeight);
			if (creature->GetShine())
				creature->PrintCreatureShine(gfx, coveredPos, X, Y, grid.s, grid.s, creature->GetShine());
			// The creature is not added to the creatures list here: its own tile has done so
			// already, and a second entry would draw its name and bars twice.
			creature->PrintCreature(gfx, coveredPos, X, Y, grid.s, grid.s, false);
		}
		for (ThingsList::iterator tt = covered->topThings.begin(); tt != covered->topThings.end(); ++tt) {
			Item* item = Item::Of(*tt);
			if (!item)
				continue;
			ItemType* type = (*item)();
			float offX = (type && type->hasOffset) ? (float)type->xOffset : 0.0f;
			float offY = (type && type->hasOffset) ? (float)type->yOffset : 0.0f;
			item->PrintItemOfType(gfx, type, coveredPos, grid.X(it->x, 0.0f, offX), grid.Y(it->y, 0.0f, offY), grid.s, grid.s, direction);
		}
	}

	// Creatures on their way are drawn in this tile's turn but at their own position. If this tile
	// is cell 8 and the creature stands one square further right, it is placed from cell 9, with
	// the lift of the tile it stands on.
	for (TempCreaturesList::iterator it = tile->tempCreatures.begin(); it != tile->tempCreatures.end(); ++it) {
		Creature* creature = *it;
		if (!creature || !(creature->GetStep() < 0.0f || creature->newPos != Position(0, 0, 0)))
			continue;
		Tile* under = GetTile(creature->pos);
		int lift = under ? under->GetDownHeight() : 0;
		int cx = x + (creature->pos.x - pos.x);
		int cy = y + (creature->pos.y - pos.y);
		float wx, wy;
		creature->GetStepOffset(wx, wy);
		float X = grid.X(cx, wx, (float)lift);
		float Y = grid.Y(cy, wy, (float)lift);
		if (creature->GetShine())
			creature->PrintCreatureShine(gfx, creature->pos, X, Y, grid.s, grid.s, creature->GetShine());
		creature->PrintCreature(gfx, creature->pos, X, Y, grid.s, grid.s, false);
	}

	for (ThingsList::iterator it = tile->creatureThings.begin(); it != tile->creatureThings.end(); ++it) {
		Creature* creature = Creature::Of(*it);
		if (!creature)
			continue;
		float wx, wy;
		creature->GetStepOffset(wx, wy);
		float X = grid.X(x, wx, (float)height);
		float Y = grid.Y(y, wy, (float)height);
		if (creature->GetShine())
			creature->PrintCreatureShine(gfx, pos, X, Y, grid.s, grid.s, creature->GetShine());
		creature->PrintCreature(gfx, pos, X, Y, grid.s, grid.s, false);
		creatures.push_back(SceneCreature{ creature, creature->GetID() });
	}

	if (effects)
		MagicEffect::PrintMagicEffects(gfx, pos, grid.X(x, 0.0f, (float)height), grid.Y(y, 0.0f, (float)height), grid.s, grid.s);

	// Top items come last, over creatures and effects, and ignore the gathered height: only their
	// type's own offset moves them.
	for (ThingsList::iterator it = tile->topThings.begin(); it != tile->topThings.end(); ++it) {
		Item* item = Item::Of(*it);
		if (!item)
			continue;
		ItemType* type = (*item)();
		float offX = (type && type->hasOffset) ? (float)type->xOffset : 0.0f;
		float offY = (type && type->hasOffset) ? (float)type->yOffset : 0.0f;
		item->PrintItemOfType(gfx, type, pos, grid.X(x, 0.0f, offX), grid.Y(y, 0.0f, offY), grid.s, grid.s, direction);
	}
}

void Map::PrintScene(AD2D_Window* gfx, const SceneGrid& grid, bool textureMode) {
	// Greater z lies deeper, so the lowest visible floor is painted first and the higher ones
	// cover it.
	for (int z = fromZ; z >= toZ; z--) {
		// Undoes the shift by which floors are stored: with the corner on floor 7, floor 5 has d =
		// 2, and cell (8, 6) is the map position corner + (10, 8).
		int d = (int)corner.z - z;
		uint8_t effects[MAP_WIDTH * MAP_HEIGHT] = {};
		// One look at the effects per floor marks the cells that hold one, so PrintTile need not
		// search them for every tile.
		MagicEffect::MarkPositions((int)corner.x + d, (int)corner.y + d, (uint8_t)z, MAP_WIDTH, MAP_HEIGHT, effects);
		for (int x = 0; x < MAP_WIDTH; x++)
			for (int y = 0; y < MAP_HEIGHT; y++) {
				Tile* tile = tiles[x][y][z];
				if (!tile)
					continue;
				Position pos(corner.x + x + d, corner.y + y + d, (uint8_t)z);
				PrintTile(gfx, grid, textureMode, tile, x, y, z, pos, effects[x * MAP_HEIGHT + y] != 0);
			}

		{
			// The block limits the item lock to the walk through the moving items; it is released
			// before particles and distances are drawn.
			LOCKCLASS lockClassItem(Item::lockItem);
			for (MovingItemsSet::iterator it = Item::movingItems.begin(); it != Item::movingItems.end(); ++it) {
				Item* item = *it;
				if (!item || !(item->step < 0.0f) || item->pos.z != z)
					continue;
				ItemType* type = (*item)();
				float offX = (type && type->hasOffset) ? (float)type->xOffset : 0.0f;
				float offY = (type && type->hasOffset) ? (float)type->yOffset : 0.0f;
				float wx, wy;
				item->GetStepOffset(wx, wy);
				int cx = item->pos.x - corner.x - d;
				int cy = item->pos.y - corner.y - d;
				float X = grid.X(cx, wx, offX);
				float Y = grid.Y(cy, wy, offY);
				if (item->GetShine())
					item->PrintItemShine(gfx, item->pos, X, Y, grid.s, grid.s, 0, item->GetShine());
				item->PrintItemOfType(gfx, type, item->pos, X, Y, grid.s, grid.s, 0);
			}
		}

		float X0 = grid.X(0, 0.0f, 0.0f);
		float Y0 = grid.Y(0, 0.0f, 0.0f);
		Particles::PrintParticles(gfx, corner, (uint8_t)z, X0, Y0, grid.toTexture ? 1.0f : grid.s / 32.0f);
		Distance::PrintDistances(gfx, corner, (uint8_t)z, X0, Y0, grid.s, grid.s);
	}
}

void Map::RenderMap(AD2D_Window* gfx, Player* player) {
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	// Cleared before any early return, so that a scene that could not be drawn leaves no old
	// creatures to the overlays.
	creatures.clear();
	if (!gfx || !player || !player->GetCreature())
		return;

	// BeginTextureScene changes the viewport even where the texture is its target, so it is kept
	// here and put back on both ways out.
	AD2D_Viewport viewport = gfx->GetCurrentViewport();
	if (!BeginTextureScene(gfx)) {
		gfx->SetViewport(viewport);
		return;
	}

	float stepX, stepY;
	player->GetStepOffset(stepX, stepY);
	SceneGrid grid = { true, 32.0f, 0.0f, 0.0f, stepX, stepY };
	PrintScene(gfx, grid, true);

	EndTextureScene(gfx);
	// Set only after the scene is complete and the window's target is back.
	mapUpdated = true;
	gfx->SetViewport(viewport);
}

void Map::PrintMap(AD2D_Window* gfx, AD2D_Font* font, Player* player, int oX, int oY, int width, int height) {
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	if (!gfx || !player || !player->GetCreature())
		return;

	SceneOptions options = CurrentOptions();
	float stepX, stepY;
	player->GetStepOffset(stepX, stepY);
	ViewGeometry view = GetViewGeometry(oX, oY, width, height, options.dontStrech, stepX, stepY);
	// Done while the map and tile locks are held, since working out the light reads the map's
	// tiles.
	Lights::UpdateDynamicLightMap(this);

	if (options.renderToTexture) {
		// White leaves the picture's colours as they are, whatever colour was set before.
		AD2D_Window::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
		if (mapUpdated && (mapImage.texture || mapImage.textureD3D))
			gfx->PutImage((float)oX, (float)oY, (float)(oX + width), (float)(oY + height), mapImage);
		// Each picture is put once. Without another RenderMap the next call draws only the
		// overlays.
		mapUpdated = false;
	}
	else {
		// Drawing straight into the view fills the list anew; in the other mode it still holds
		// what RenderMap found.
		creatures.clear();
		SceneGrid grid = { false, view.ratio, (float)(oX + view.wndOffsetX), (float)(oY + view.wndOffsetY), stepX, stepY };
		PrintScene(gfx, grid, false);
	}

	PrintOverlays(gfx, font, player, oX, oY, width, height, view, stepX, stepY);
}

// Has to be asked before PrintMap, which clears mapUpdated. The image returned is the shared one
// and stays the map's.
AD2D_Image* Map::ViewPicture(AD2D_Window* gfx, Player* player) {
	LOCKCLASS lockClass(lockMap);
	// As PrintMap decides.
	if (!gfx || !player || !player->GetCreature() || !CurrentOptions().renderToTexture || !mapUpdated ||
		!(mapImage.texture || mapImage.textureD3D))
		return NULL;
	return &mapImage;
}

void Map::PrintOverlays(AD2D_Window* gfx, AD2D_Font* font, Player* player, int oX, int oY, int width, int height,
	const ViewGeometry& view, float stepX, float stepY) {
	SceneOptions options = CurrentOptions();
	float ratio = view.ratio;
	time_lt now = RealTime::getTime();
	// Without the hook, or without a picture from it, that kind of arrow is simply left out.
	AD2D_Image* posArrow = Creature::iconImage ? Creature::iconImage(DRAWICON_POSARROW, 0) : NULL;
	AD2D_Image* dirArrow = Creature::iconImage ? Creature::iconImage(DRAWICON_DIRARROW, 0) : NULL;

	if (posArrow) {
		for (PositionArrows::iterator it = posArrows.begin(); it != posArrows.end(); ++it) {
			if (it->z != corner.z)
				continue;
			float x1, y1, x2, y2;
			GetPosArrowRect(view, it->x - corner.x, it->y - corner.y, stepX, stepY, now, x1, y1, x2, y2);
			gfx->PutImage(oX + x1, oY + y1, oX + x2, oY + y2, *posArrow);
		}
	}

	Creature* own = player->GetCreature();
	Statistics* statistics = player->GetStatistics();
	for (MapCreaturesList::iterator it = creatures.begin(); it != creatures.end(); ++it) {
		// The receive loop may have freed a creature since the scene pass listed it.
		LOCKCLASS lockClassCreature(Creature::lockCreature);
		Creature* creature = it->creature;
		// The creature lock is taken anew in each round and held to its end, so a creature that
		// passes this test stays alive while its details are drawn.
		if (!Creature::IsKnownAs(creature, it->id))
			continue;

		ItemType* iType = (*creature)();
		Position cpos = creature->pos;
		int zOffset = (int)corner.z - (int)cpos.z;
		int x = cpos.x - corner.x - zOffset;
		int y = cpos.y - corner.y - zOffset;
		Tile* tile = GetTile(cpos);
		int height = tile ? tile->GetDownHeight() : 0;
		int pyOffset = iType ? iType->yOffset : 0;
		// Repeats the scene's placing with the tile's lift, but without the walk offset, and
		// relative to the view: oX and oY are added in the calls.
		float px = ratio * x + view.wndOffsetX - ratio * height / 32.0f - ratio * stepX - ratio;
		float py = ratio * y + view.wndOffsetY - ratio * (height + pyOffset) / 32.0f - ratio * stepY - ratio;
		bool onFloor = cpos.z == corner.z;

		if (onFloor)
			creature->PrintEquipment(gfx, cpos, oX + px, oY + py, ratio, ratio);
		// Icons also show for creatures on other floors if no floor up to toZ hides their square;
		// equipment, names and bars are kept to the player's floor.
		if (onFloor || !IsHiddenTile(x, y, cpos.z, toZ))
			creature->PrintIcons(gfx, cpos, oX + px, oY + py, ratio, ratio);
		if (onFloor) {
			// Health is handed over for the name as well as for the bar, and -1 where the option
			// is off or the type is missing.
			int name = (iType && options.showNames) ? creature->GetHealth() : -1;
			int hp = (iType && options.showBars) ? creature->GetHealth() : -1;
			int mana = -1;
			// Only the player's own creature has a mana value, in percent: 45 of 180 gives 25. The
			// check for a maximum above 0 prevents a division by zero.
			if (iType && options.showBars && creature == own && statistics && statistics->maxMana > 0)
				mana = (int)(100.0 * statistics->mana / statistics->maxMana);
			uint32_t id = creature->GetID();
			// An id of 0 means that nothing is attacked, followed or selected, so it must not
			// match a creature.
			bool attacked = Player::GetAttackID() != 0 && Player::GetAttackID() == id;
			bool followed = Player::GetFollowID() != 0 && Player::GetFollowID() == id;
			bool selected = Player::GetSelectID() != 0 && Player::GetSelectID() == id;
			creature->PrintDetails(gfx, font, cpos, oX + px, oY + py, ratio, ratio, name, hp, mana, attacked, followed, selected);
		}
	}

	if (dirArrow) {
		// The view shows columns 1 to 15 and rows 1 to 11 of the window, so the player's square in
		// the middle is cell (8, 6).
		Position playerPos(corner.x + 8, corner.y + 6, corner.z);
		DirectionArrow arrow = GetDirectionArrow(player->GetDirectionPos(), playerPos, own->pos, stepX, stepY,
			oX, oY, width, height, dirArrow->GetWidth(), dirArrow->GetHeight(), view.zoom, now);
		float centreX = (float)(oX + width / 2);
		float centreY = (float)(oY + height / 2);
		// The same picture serves both hints: upright for a floor up, turned by 180 degrees for a
		// floor down.
		if (arrow.hint == 1)
			gfx->RotImage(centreX, centreY, 0.0f, view.zoom * 0.7f, *dirArrow);
		else if (arrow.hint == 2)
			gfx->RotImage(centreX, centreY, 180.0f, view.zoom * 0.7f, *dirArrow);
		if (arrow.shown)
			gfx->RotImage(arrow.x, arrow.y, arrow.angle, 1.0f, *dirArrow);
	}

	// The light darkens everything drawn so far, names and bars included.
	Lights::PrintLightMap(gfx, corner.z, view.X0, view.Y0, ratio, ratio);

	float textSize = Creature::textSize ? Creature::textSize() : 12.0f;
	// Drawn after the light, so that speech stays readable in the dark.
	Messages::PrintMessages(gfx, font, corner, corner.z, view.X0, view.Y0, ratio, textSize, options.flyingSpeed);

}
