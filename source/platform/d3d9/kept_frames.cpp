#include "platform/d3d9/batch.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

// A back buffer's frames, kept whole until they are presented, and a render-target
// texture's, kept until the device draws into another target, then drawn only
// where their draws differ from the last frame's.

namespace d3d9 {

namespace {

// Rectangles a frame changed that lie closer than this many pixels are joined,
// and there are at most so many: each is drawn with all the frame's draws.
const int CHANGE_GAP = 16;
const size_t MAX_CHANGES = 8;
// How far on a draw of one frame is looked for in the other, past one added or left out.
const size_t RESYNC_DRAWS = 16;

std::atomic<bool> wholeFrames{ false };

bool SamePicture(const Picture& a, const Picture& b) {
	return a.bits == b.bits && a.width == b.width && a.height == b.height && a.pitch == b.pitch &&
		a.swapRB == b.swapRB && a.noAlpha == b.noAlpha;
}

bool SameState(const RasterState& a, const RasterState& b) {
	return SamePicture(a.target, b.target) && a.clipX0 == b.clipX0 && a.clipY0 == b.clipY0 &&
		a.clipX1 == b.clipX1 && a.clipY1 == b.clipY1 && a.blendEnable == b.blendEnable &&
		(a.texture == nullptr) == (b.texture == nullptr) &&
		memcmp(&a.pipeline, &b.pipeline, sizeof(PipelineState)) == 0;
}

// Widens the rectangle [r0, r2) by [r1, r3) to take in [x0, x1) by [y0, y1).
void Unite(int r[4], int x0, int y0, int x1, int y1) {
	if (x0 >= x1 || y0 >= y1)
		return;
	r[0] = std::min(r[0], x0);
	r[1] = std::min(r[1], y0);
	r[2] = std::max(r[2], x1);
	r[3] = std::max(r[3], y1);
}

// One axis of a quad that runs along the axes: its two edges, and the texture
// coordinate at each, which the quad's pixels take in a straight line between.
struct QuadAxis {
	float at[2];
	float coord[2];
};

// The axes of a quad whose corners lie on two columns and two rows and whose
// texture coordinates follow them (u with x alone, v with y alone); false for
// any other quad.
bool QuadAxes(const Vertex v[4], QuadAxis& across, QuadAxis& down) {
	across.at[0] = across.at[1] = v[0].x;
	across.coord[0] = across.coord[1] = v[0].u;
	down.at[0] = down.at[1] = v[0].y;
	down.coord[0] = down.coord[1] = v[0].v;
	bool crossed = false, fell = false;
	for (int k = 1; k < 4; k++) {
		if (v[k].x != across.at[0] && !crossed) {
			across.at[1] = v[k].x;
			across.coord[1] = v[k].u;
			crossed = true;
		}
		if (v[k].y != down.at[0] && !fell) {
			down.at[1] = v[k].y;
			down.coord[1] = v[k].v;
			fell = true;
		}
	}
	if (!crossed || !fell)
		return false;
	for (int k = 0; k < 4; k++) {
		bool column = (v[k].x == across.at[0] && v[k].u == across.coord[0]) || (v[k].x == across.at[1] && v[k].u == across.coord[1]);
		bool row = (v[k].y == down.at[0] && v[k].v == down.coord[0]) || (v[k].y == down.at[1] && v[k].v == down.coord[1]);
		if (!column || !row)
			return false;
	}
	for (const QuadAxis* axis : { &across, &down })
		if (!std::isfinite(axis->at[0]) || !std::isfinite(axis->at[1]) || !std::isfinite(axis->coord[0]) ||
			!std::isfinite(axis->coord[1]) || axis->coord[0] == axis->coord[1])
			return false;
	return true;
}

// The pixels [first, last) along one axis of a quad that may sample the texels
// [from, to) of a texture size texels long; all of them (false) where filtering
// may reach round the texture's edge to the other, or the quad's coordinates
// go past an edge (a texel may then show more than once).
bool SamplingPixels(const QuadAxis& axis, int size, int from, int to, int& first, int& last) {
	if (std::min(axis.coord[0], axis.coord[1]) < 0.0f || std::max(axis.coord[0], axis.coord[1]) > 1.0f)
		return false;
	double pixels = (double)axis.at[1] - axis.at[0];
	double texels = ((double)axis.coord[1] - axis.coord[0]) * size;
	// A pixel reads the texels around its centre, the filter's reach more, and
	// when the quad is smaller than its texels, the texels it covers.
	double reach = 2.0 + std::ceil(std::fabs(texels / pixels));
	double lo = from - reach, hi = to + reach;
	if (lo <= 0.0 || hi >= size)
		return false;
	double x0 = axis.at[0] + (lo / size - axis.coord[0]) * pixels / texels * size;
	double x1 = axis.at[0] + (hi / size - axis.coord[0]) * pixels / texels * size;
	// A pixel more each way for where the quad's edges and pixel centres fall.
	first = (int)std::max<double>(INT_MIN / 2, std::floor(std::min(x0, x1)) - 2.0);
	last = (int)std::min<double>(INT_MAX / 2, std::ceil(std::max(x0, x1)) + 2.0);
	return true;
}


}

void RedrawWholeFrames(bool whole) {
	wholeFrames.store(whole, std::memory_order_relaxed);
}

bool Batch::SameSetting(const Command& a, const Command& b) {
	if (a.fill != b.fill || !SameState(a.state, b.state))
		return false;
	if (a.fill)
		return memcmp(a.rect, b.rect, sizeof(a.rect)) == 0 && a.color == b.color;
	// A texture is the same by its content's version, never given to another content.
	return !a.state.texture || (SamePicture(a.texture, b.texture) && a.texture.version == b.texture.version &&
		a.texture.version != 0);
}

bool Batch::SameOp(const Op& x, const Op& y) {
	if (x.kind != y.kind)
		return false;
	// A glyph's rectangle holds all of its quad's corners.
	if (x.kind == GLYPH)
		return memcmp(&x.glyph, &y.glyph, sizeof(GlyphRect)) == 0;
	int corners = (x.kind == 0) ? 3 : (x.kind == 1 ? 4 : 1);
	return memcmp(x.v, y.v, sizeof(Vertex) * corners) == 0 && (x.kind != 2 || memcmp(&x.size, &y.size, sizeof(float)) == 0);
}

bool Batch::TextureAdvanced(const Command& a, const Command& b) const {
	return !a.fill && !b.fill && a.state.texture && b.state.texture && textureFrom != 0 && textureTo != textureFrom &&
		b.texture.version == textureFrom && a.texture.version == textureTo && SamePicture(a.texture, b.texture) &&
		SameState(a.state, b.state);
}

void Batch::AddTexelChanges(const Op& op, const Command& command, std::vector<RECT>& changed) const {
	int bounds[4] = { INT_MAX, INT_MAX, INT_MIN, INT_MIN };
	OpBounds(op, command.state, bounds);
	QuadAxis across, down;
	if (op.kind != 1 || !QuadAxes(op.v, across, down)) {
		AddChange(changed, RECT{ bounds[0], bounds[1], bounds[2], bounds[3] });
		return;
	}
	for (const RECT& texels : textureChanges) {
		int rect[4] = { bounds[0], bounds[1], bounds[2], bounds[3] };
		int first, last;
		if (SamplingPixels(across, command.texture.width, (int)texels.left, (int)texels.right, first, last)) {
			rect[0] = std::max(rect[0], first);
			rect[2] = std::min(rect[2], last);
		}
		if (SamplingPixels(down, command.texture.height, (int)texels.top, (int)texels.bottom, first, last)) {
			rect[1] = std::max(rect[1], first);
			rect[3] = std::min(rect[3], last);
		}
		AddChange(changed, RECT{ rect[0], rect[1], rect[2], rect[3] });
	}
}

void Batch::OpBounds(const Op& op, const RasterState& state, int rect[4]) {
	double lo[2] = { 1.0e300, 1.0e300 }, hi[2] = { -1.0e300, -1.0e300 };
	int corners = (op.kind == 0) ? 3 : (op.kind == 1 ? 4 : 1);
	double grow = (op.kind == 2) ? op.size : 0.0;
	// A glyph's quad reaches as far as two of its corners, its top left and bottom right.
	float x[4], y[4];
	if (op.kind == GLYPH) {
		corners = 2;
		x[0] = op.glyph.x0;
		y[0] = op.glyph.y0;
		x[1] = op.glyph.x1;
		y[1] = op.glyph.y1;
	} else {
		for (int k = 0; k < corners; k++) {
			x[k] = op.v[k].x;
			y[k] = op.v[k].y;
		}
	}
	for (int k = 0; k < corners; k++) {
		lo[0] = std::min(lo[0], x[k] - grow);
		hi[0] = std::max(hi[0], x[k] + grow);
		lo[1] = std::min(lo[1], y[k] - grow);
		hi[1] = std::max(hi[1], y[k] + grow);
		// A coordinate that is not a number may reach any pixel of the clip.
		if (x[k] != x[k] || y[k] != y[k]) {
			lo[0] = lo[1] = -1.0e300;
			hi[0] = hi[1] = 1.0e300;
		}
	}
	// A pixel more each way for the snapping of the vertices.
	int x0 = (int)std::max<double>(state.clipX0, std::floor(lo[0]) - 1.0);
	int y0 = (int)std::max<double>(state.clipY0, std::floor(lo[1]) - 1.0);
	int x1 = (int)std::min<double>(state.clipX1, std::ceil(hi[0]) + 2.0);
	int y1 = (int)std::min<double>(state.clipY1, std::ceil(hi[1]) + 2.0);
	Unite(rect, x0, y0, x1, y1);
}

void Batch::AddBounds(const Part& part, const Command& command, int rect[4]) {
	const RasterState& state = command.state;
	if (command.fill) {
		Unite(rect, std::max(command.rect[0], state.clipX0), std::max(command.rect[1], state.clipY0),
			std::min(command.rect[2], state.clipX1), std::min(command.rect[3], state.clipY1));
		return;
	}
	for (uint32_t i = command.firstOp; i < command.endOp; i++)
		OpBounds(part.ops[i], state, rect);
}

bool Batch::Holds(IDirect3DSurface9* target) {
	int kind = target->presented ? BACK_BUFFER : (target->keptTexture ? TEXTURE : -1);
	// A draw into a texture a kept frame of another target reads: what that
	// frame kept comes first.
	for (int other = 0; other < KEEPINGS; other++)
		if (other != kind && FrameReads(other, target))
			DrawHeld(other);
	if (kind < 0)
		return false;
	Keeping& keep = keepings[kind];
	if (wholeFrames.load(std::memory_order_relaxed)) {
		// Whole frames asked for: nothing more is kept.
		if (keep.held)
			ForgetFrames(kind);
		return false;
	}
	if (keep.held != target) {
		if (keep.held)
			ForgetFrames(kind);
		keep.held = target;
	}
	current = kind;
	return true;
}

Batch::Command& Batch::NewHeldCommand(IDirect3DSurface9* target, const RasterState& state) {
	Keeping& keep = keepings[current];
	Part& frame = keep.Frame();
	if (frame.commands.empty() && keep.frameDrawn == 0) {
		// The frame's first draw: whether the target still holds the last frame.
		ObjectLockHold holdTarget(*Access::SurfaceLock(target));
		keep.frameFromLast = keep.lastValid && Access::SurfaceVersion(target) == keep.lastVersion;
	}
	Mark(target);
	frame.target = target;
	frame.commands.emplace_back();
	Command& command = frame.commands.back();
	command.state = state;
	command.firstOp = command.endOp = (uint32_t)frame.opCount;
	return command;
}

Batch::Recorder Batch::BeginHeld(IDirect3DSurface9* target, const RasterState& state, IDirect3DTexture9* texture) {
	Command& command = NewHeldCommand(target, state);
	command.fill = false;
	if (state.texture) {
		command.texture = *state.texture;
		IDirect3DSurface9* level = Access::TextureLevel(texture);
		level->heldBy = this;
		level->heldSerial[current] = keepings[current].frameSerial;
		Mark(level);
	}
	return Recorder(&keepings[current].Frame());
}

void Batch::EndHeld() {
	Part& frame = keepings[current].Frame();
	if (!frame.commands.back().fill)
		frame.CloseLast();
	if (runAtEnd) {
		// Another device keeps draws for a surface this one uses.
		runAtEnd = false;
		Run();
		DrawAllHeld();
	}
}

void Batch::DrawHeld(int kind) {
	Keeping& keep = keepings[kind];
	Part& frame = keep.Frame();
	if (keep.frameDrawn < frame.commands.size()) {
		// What was kept for other targets first: the frame may read them.
		Drain();
		frame.target = keep.held;
		frame.from = keep.frameDrawn;
		DrawWhole(frame);
		frame.from = 0;
		keep.frameDrawn = frame.commands.size();
		keep.frameSerial++;
	}
	Unmark();
	UnmarkHeld();
}

void Batch::DrawAllHeld() {
	DrawHeld(TEXTURE);
	DrawHeld(BACK_BUFFER);
}

void Batch::ForgetFrames(int kind) {
	DrawHeld(kind);
	Keeping& keep = keepings[kind];
	keep.frames[0].Clear();
	keep.frames[1].Clear();
	keep.frameDrawn = 0;
	keep.frameFromLast = false;
	keep.lastValid = false;
	keep.held = nullptr;
}

void Batch::AddChange(std::vector<RECT>& changed, RECT rect) {
	if (rect.left >= rect.right || rect.top >= rect.bottom)
		return;
	auto area = [](const RECT& r) { return (int64_t)(r.right - r.left) * (r.bottom - r.top); };
	auto join = [](const RECT& a, const RECT& b) {
		return RECT{ std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom) };
	};
	// Rectangles that overlap or nearly touch are one: their pixels are drawn once.
	for (size_t i = 0; i < changed.size();) {
		const RECT& other = changed[i];
		if (rect.left <= other.right + CHANGE_GAP && other.left <= rect.right + CHANGE_GAP &&
			rect.top <= other.bottom + CHANGE_GAP && other.top <= rect.bottom + CHANGE_GAP) {
			rect = join(rect, other);
			changed.erase(changed.begin() + (ptrdiff_t)i);
			i = 0;
		} else {
			i++;
		}
	}
	changed.push_back(rect);
	if (changed.size() <= MAX_CHANGES)
		return;
	size_t best = 0, with = 1;
	int64_t least = INT64_MAX;
	for (size_t i = 0; i < changed.size(); i++)
		for (size_t j = i + 1; j < changed.size(); j++) {
			int64_t added = area(join(changed[i], changed[j])) - area(changed[i]) - area(changed[j]);
			if (added < least) {
				least = added;
				best = i;
				with = j;
			}
		}
	RECT joined = join(changed[best], changed[with]);
	changed.erase(changed.begin() + (ptrdiff_t)with);
	changed.erase(changed.begin() + (ptrdiff_t)best);
	AddChange(changed, joined);
}

void Batch::PresentHeld(int kind, IDirect3DSurface9* surface, std::vector<RECT>& changed) {
	int width = (int)Access::SurfaceWidth(surface), height = (int)Access::SurfaceHeight(surface);
	changed.assign(1, RECT{ 0, 0, width, height });
	Keeping& keep = keepings[kind];
	if (keep.held != surface) {
		Run();
		return;
	}
	Part& frame = keep.Frame();
	Part& last = keep.frames[1 - keep.frameKept];
	size_t& frameDrawn = keep.frameDrawn;
	if (frame.commands.empty() && frameDrawn == 0) {
		ObjectLockHold holdTarget(*Access::SurfaceLock(surface));
		keep.frameFromLast = keep.lastValid && Access::SurfaceVersion(surface) == keep.lastVersion;
	}
	// Only a frame that starts by filling the whole target is a function of its
	// draws alone, whatever the pixels held before: its pixels under draws the
	// same as the last frame's are the last frame's.
	bool partial = keep.frameFromLast && frameDrawn == 0 && !frame.commands.empty();
	if (partial) {
		const Command& first = frame.commands[0];
		partial = first.fill && first.state.clipX0 <= 0 && first.state.clipY0 <= 0 && first.state.clipX1 >= width &&
			first.state.clipY1 >= height && first.rect[0] <= 0 && first.rect[1] <= 0 && first.rect[2] >= width &&
			first.rect[3] >= height;
	}
	if (partial) {
		changed.clear();
		size_t i = 0, j = 0, n = frame.commands.size(), m = last.commands.size();
		auto add = [&](const int rect[4]) {
			AddChange(changed, RECT{ std::max(rect[0], 0), std::max(rect[1], 0), std::min(rect[2], width), std::min(rect[3], height) });
		};
		auto addWhole = [&](const Part& part, const Command& command) {
			int rect[4] = { INT_MAX, INT_MAX, INT_MIN, INT_MIN };
			AddBounds(part, command, rect);
			add(rect);
		};
		// Whether a draw of this frame is likely the same draw as one of the last,
		// to pair them: then only where they differ is drawn anew.
		// The cheapest tests first: a draw moved or left out is most often told
		// apart by its first primitive, and each is looked for many times.
		auto alike = [&](const Command& a, const Command& b) {
			return a.endOp - a.firstOp == b.endOp - b.firstOp &&
				(a.fill || SameOp(frame.ops[a.firstOp], last.ops[b.firstOp])) &&
				(SameSetting(a, b) || (kind == BACK_BUFFER && TextureAdvanced(a, b)));
		};
		while (i < n || j < m) {
			if (i < n && j < m && !alike(frame.commands[i], last.commands[j])) {
				// A draw added to this frame or left out of it: the draws after it
				// are paired again with those a few places on.
				size_t skipNew = 0, skipLast = 0;
				for (size_t d = 1; d <= RESYNC_DRAWS && !skipNew && !skipLast; d++) {
					if (i + d < n && alike(frame.commands[i + d], last.commands[j]))
						skipNew = d;
					else if (j + d < m && alike(frame.commands[i], last.commands[j + d]))
						skipLast = d;
				}
				for (; skipNew > 0; skipNew--)
					addWhole(frame, frame.commands[i++]);
				for (; skipLast > 0; skipLast--)
					addWhole(last, last.commands[j++]);
			}
			if (i >= n || j >= m) {
				if (i < n)
					addWhole(frame, frame.commands[i++]);
				if (j < m)
					addWhole(last, last.commands[j++]);
				continue;
			}
			const Command& a = frame.commands[i++];
			const Command& b = last.commands[j++];
			bool same = SameSetting(a, b);
			if (same && a.fill)
				continue;
			// A draw of a render-target texture whose content went on by a frame:
			// where its primitives are the same, only the pixels showing the texels
			// that changed are drawn anew (the game view shows the map's texture, of
			// which a frame standing still changes little).
			bool advanced = !same && kind == BACK_BUFFER && TextureAdvanced(a, b);
			if ((same || advanced) && a.endOp - a.firstOp == b.endOp - b.firstOp) {
				// The same draw of as many primitives: only those that moved or
				// changed are drawn anew (the sprites of a map go in few draws).
				for (uint32_t x = a.firstOp, y = b.firstOp; x < a.endOp; x++, y++) {
					if (SameOp(frame.ops[x], last.ops[y])) {
						if (advanced)
							AddTexelChanges(frame.ops[x], a, changed);
						continue;
					}
					int rect[4] = { INT_MAX, INT_MAX, INT_MIN, INT_MIN };
					OpBounds(frame.ops[x], a.state, rect);
					OpBounds(last.ops[y], b.state, rect);
					add(rect);
				}
				continue;
			}
			addWhole(frame, a);
			addWhole(last, b);
		}
		// Every draw of the frame, cut to each rectangle in turn.
		Drain();
		frame.target = keep.held;
		for (const RECT& rect : changed) {
			frame.limit[0] = rect.left;
			frame.limit[1] = rect.top;
			frame.limit[2] = rect.right;
			frame.limit[3] = rect.bottom;
			DrawWhole(frame);
		}
		frameDrawn = frame.commands.size();
	}
	DrawHeld(kind);
	// The frame becomes the last; the next is kept in the other.
	keep.frameKept = 1 - keep.frameKept;
	keep.Frame().Clear();
	frameDrawn = 0;
	keep.frameSerial++;
	{
		ObjectLockHold holdTarget(*Access::SurfaceLock(surface));
		// Pixels that are the last frame's to the bit are its content still: what
		// reads them (a texture drawn on the back buffer) stays the same draw.
		if (partial && changed.empty())
			Access::SurfaceRestored(surface, keep.lastVersion);
		else
			keep.lastVersion = Access::SurfaceVersion(surface);
	}
	keep.lastValid = true;
}

void Batch::Present(IDirect3DSurface9* surface, std::vector<RECT>& changed) {
	if (Batch* batch = surface->pending.load(std::memory_order_acquire)) {
		ObjectLockHold hold(batch->lock);
		batch->PresentHeld(BACK_BUFFER, surface, changed);
	} else {
		changed.assign(1, RECT{ 0, 0, (int)Access::SurfaceWidth(surface), (int)Access::SurfaceHeight(surface) });
	}
	FramePresented();
}

void Batch::EndTextureFrame(IDirect3DSurface9* next) {
	Keeping& keep = keepings[TEXTURE];
	if (!keep.held || keep.held == next || keep.Frame().commands.empty())
		return;
	// The content the back buffer's last frame read, and the one this frame makes:
	// outside textureChanges, the two are the same to the bit.
	uint64_t before = keep.lastValid ? keep.lastVersion : 0;
	PresentHeld(TEXTURE, keep.held, textureChanges);
	textureFrom = before;
	textureTo = keep.lastValid ? keep.lastVersion : 0;
}

}
