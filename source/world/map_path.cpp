/*
 * Plans a walk on one floor with a best-first search over the minimap's 256 by 256 speed window.
 * Cells wait in an open map, move to a closed one when expanded, and remember the cell they were
 * reached from. The steps are then read back from the target to the start. The map, tile and
 * minimap locks are held in that order throughout.
 */
#include "world/map.h"

#include <cmath>
#include <map>

#include "core/allocator.h"
#include "world/minimap.h"
#include "world/player.h"
#include "world/tile.h"

void Map::FindWay(Player* player, Position to, std::list<Direction>& list) {
	// The index doubles as the Direction value: 0 to 3 are the straight steps, 4 to 7 the diagonal
	// ones, which the score relies on.
	static const int stepX[8] = { 0, 1, 0, -1, -1, 1, 1, -1 };
	static const int stepY[8] = { -1, 0, 1, 0, -1, -1, 1, 1 };

	list.clear();
	LOCKCLASS lockClass(lockMap);
	LOCKCLASS lockClassTile(Tile::lockTile);
	LOCKCLASS lockClassMiniMap(MiniMap::lockMiniMap);
	if (!minimap || !player)
		return;

	Position from = player->GetPosition();
	// While another floor is shown the speed window holds that floor's squares.
	if (from.z != to.z || minimap->GetOffsetLevel() != 0)
		return;

	// The player's square, corner + (8, 6), becomes cell (127, 127). In 64 bits a far target fails
	// the range check instead of wrapping into it.
	int64_t fx = (int64_t)from.x - corner.x + 119;
	int64_t fy = (int64_t)from.y - corner.y + 121;
	int64_t tx = (int64_t)to.x - corner.x + 119;
	int64_t ty = (int64_t)to.y - corner.y + 121;
	if (fx < 0 || fx > 255 || fy < 0 || fy > 255 || tx < 0 || tx > 255 || ty < 0 || ty > 255)
		return;

	std::map<POINT, AStarNode*> open;
	std::map<POINT, AStarNode*> closed;
	open[doPOINT((int32_t)fx, (int32_t)fy)] = new(M_PLACE) AStarNode{ NULL, 0, (int)fx, (int)fy, NONE };

	const POINT target = doPOINT((int32_t)tx, (int32_t)ty);
	// At most 1000 cells are expanded; a target not reached by then leaves the list empty.
	int budget = 1000;
	while (!open.empty() && budget > 0) {
		// The smallest score; among equal ones the first cell in POINT order.
		std::map<POINT, AStarNode*>::iterator best = open.begin();
		for (std::map<POINT, AStarNode*>::iterator it = open.begin(); it != open.end(); ++it)
			if (it->second->F < best->second->F)
				best = it;
		budget--;

		AStarNode* node = best->second;
		closed[best->first] = node;
		open.erase(best);
		if (node->x == target.x && node->y == target.y)
			break;

		for (int d = 0; d < 8; d++) {
			int cx = node->x + stepX[d];
			int cy = node->y + stepY[d];
			if (cx < 0 || cx > 255 || cy < 0 || cy > 255)
				continue;

			int speed = minimap->GetSpeed(cx, cy);
			if (cx == target.x && cy == target.y) {
				// A creature on the target is no reason not to walk there.
				Tile* tile = GetTile(cx - 119, cy - 121, corner.z);
				if (!tile || !tile->IsBlocking(true, true))
					speed = 100;
			}
			POINT cell = doPOINT(cx, cy);
			if (speed == 0 || closed.find(cell) != closed.end())
				continue;

			int distance = (int)std::sqrt((double)((target.x - cx) * (target.x - cx) + (target.y - cy) * (target.y - cy)));
			// Diagonal steps weigh three times the speed. At speed 100 with the target 5 squares
			// off, a straight step scores 150, a diagonal one 350.
			int score = speed * (d >= 4 ? 3 : 1) + 10 * distance;
			std::map<POINT, AStarNode*>::iterator it = open.find(cell);
			if (it != open.end()) {
				if (it->second->F > score) {
					it->second->parent = node;
					it->second->F = score;
					it->second->dir = (Direction)d;
				}
			}
			else
				open[cell] = new(M_PLACE) AStarNode{ node, score, cx, cy, (Direction)d };
		}
	}

	std::map<POINT, AStarNode*>::iterator reached = closed.find(target);
	// The start has direction NONE and adds no step, so a target under the player gives an empty
	// list.
	if (reached != closed.end())
		for (AStarNode* node = reached->second; node; node = node->parent)
			if (node->dir != NONE)
				list.push_front(node->dir);

	// A cell leaves open when it enters closed, so each node is freed once.
	for (std::map<POINT, AStarNode*>::iterator it = open.begin(); it != open.end(); ++it)
		delete_debug(it->second, M_PLACE);
	for (std::map<POINT, AStarNode*>::iterator it = closed.begin(); it != closed.end(); ++it)
		delete_debug(it->second, M_PLACE);
}
