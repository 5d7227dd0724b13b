#ifndef __PLATFORM_D3D9_BATCH_H_
#define __PLATFORM_D3D9_BATCH_H_

#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/d3d9/raster.h"

// A device's draws kept until their pixels are needed, then drawn by several
// threads at once, each over its own bands of the target's rows. Every pixel
// sees the same draws in the same order as when they are drawn one by one, so
// the pictures are the same to the bit.

namespace d3d9 {

// The threads that draw a device's pixels: the processors this process may run
// on, at most four. With one, or while a frame budget is met on one (see
// FrameThreads), every draw is drawn when it is made.
int DrawThreads();
// Sets the number of drawing threads (1 to 16); 0 goes back to the default.
void SetDrawThreads(int threads);
// Whether every frame of a back buffer or of a render-target texture is drawn
// whole, as each draw is made, rather than only where it differs from the last
// frame (off by default). A benchmark turns it on to time whole frames.
void RedrawWholeFrames(bool whole);
// Whether the device leaves out the pixels of every draw and fill (off by
// default): draws are made and handed to it as ever, but none is drawn or kept.
// A benchmark turns it on to time what a frame costs besides its pixels.
void DrawNoPixels(bool none);
bool DrawsNoPixels();
// The threads the device's next frame is drawn on: one while frames drawn on one
// thread take well under the frame budget, otherwise DrawThreads().
int FrameThreads();
// The rounds of draws handed to helper threads so far, to see how frames are drawn.
uint64_t HelperRounds();
// The clock the frame budget is kept by: the processor seconds spent on the
// device's frames so far, read by the thread that presents them at each present
// (null: the presenting thread's processor time and that of the helper threads).
// A test gives its own, to choose the time each frame takes.
typedef double (*FrameClock)();
void SetFrameClock(FrameClock clock);

class Batch {
	struct Part;

public:
	// lock is the device's: draws are kept and drawn with it held.
	explicit Batch(ObjectLock& lock);
	~Batch();
	Batch(const Batch&) = delete;
	Batch& operator=(const Batch&) = delete;

	// Whether draws are kept for later rather than drawn when made.
	static bool Deferring() { return FrameThreads() > 1; }

	// The primitives of one draw under one state, kept in order.
	class Recorder {
	public:
		void Triangle(const Vertex& a, const Vertex& b, const Vertex& c) const;
		void Quad(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d) const;
		// Each glyph kept as one primitive, drawn again as the glyphs of text.
		void Glyphs(const GlyphRect* glyphs, size_t count) const;
		void Point(const Vertex& vertex, float size) const;

	private:
		friend class Batch;
		explicit Recorder(Part* part) : part(part) { }
		Part* part;
	};

	// A draw into target under state, which samples texture (null for none):
	// emit(out) hands its primitives in order to out, a Recorder that keeps
	// them or, with one drawing thread, a Drawing that draws them at once. With
	// the device's lock held.
	template <class Emit>
	void Draw(IDirect3DSurface9* target, const RasterState& state, IDirect3DTexture9* texture, const Emit& emit) {
		if (DrawsNoPixels())
			return;
		if (Holds(target)) {
			emit(BeginHeld(target, state, texture));
			EndHeld();
			return;
		}
		if (Deferring()) {
			emit(Begin(target, state, texture));
			End();
			return;
		}
		Run();
		ObjectLockHold holdTarget(*Access::SurfaceLock(target));
		// The device's state is one object from draw to draw: the drawing made
		// for the last draw goes on while the pipeline states stay.
		if (!drawing || !drawing->Under(state))
			drawing.emplace(state);
		emit(*drawing);
	}
	// A rectangle [x0, x1) by [y0, y1) of target filled, cut to the state's clip;
	// kept like a draw. With the device's lock held.
	void Fill(IDirect3DSurface9* target, const RasterState& state, int x0, int y0, int x1, int y1, D3DCOLOR color);

	// Hands what is kept to the drawing threads and returns while they draw it,
	// as when the device draws into another target next. With the device's lock held.
	void Submit();
	// Draws everything kept and waits for it. With the device's lock held.
	void Run();
	// Takes the device's lock and draws everything kept.
	void Flush();

	// Draws what is kept to draw into the surface or from it, before its pixels
	// are read, written or let go. Called without the surface's lock held.
	static void Settle(IDirect3DSurface9* surface);

	// Draws the frame kept for a back buffer where it differs from the frame
	// drawn before it, and gives the rectangles of the pixels that may have
	// changed: none when the frame is the same as the last, the whole surface
	// when the last is unknown. Called without the surface's lock held.
	static void Present(IDirect3DSurface9* surface, std::vector<RECT>& changed);
	// A frame was presented: its processor time chooses the threads of the next.
	static void FramePresented();
	// The device draws into next from now on: the frame kept for a render-target
	// texture until now ends, drawn where it differs from its last. With the
	// device's lock held, while the texture is still the device's target.
	void EndTextureFrame(IDirect3DSurface9* next);

private:
	// An op's kind: 0 a triangle, 1 a quad, 2 a point, or a glyph, whose
	// rectangle is kept in place of the vertices.
	enum { GLYPH = 3 };
	struct Op {
		int rowFirst;
		int rowLast;
		int kind;
		float size;
		union {
			Vertex v[4];
			GlyphRect glyph;
		};
	};
	struct Command {
		RasterState state;
		Picture texture;
		uint32_t firstOp;
		uint32_t endOp;
		int rowFirst;
		int rowLast;
		bool fill;
		int rect[4];
		D3DCOLOR color;
	};
	// The draws of one target, kept or being drawn.
	struct Part {
		IDirect3DSurface9* target = nullptr;
		std::vector<Command> commands;
		// The first opCount are kept; the rest is room.
		std::vector<Op> ops;
		size_t opCount = 0;
		// Fills, counted in ops.
		size_t fillWork = 0;
		// The commands that reach each band, and the first row of each band
		// (then the height).
		std::vector<std::vector<uint32_t>> bands;
		std::vector<int> bandStart;
		int bandCount = 0;
		// Room for ChooseBands.
		std::vector<int> crossings;
		int height = 0;
		// The drawing threads' round, 0 when none draws it.
		uint64_t round = 0;
		// The pixels its draws may change, [x0, x1) by [y0, y1); all unless cut.
		int limit[4] = { INT_MIN, INT_MIN, INT_MAX, INT_MAX };
		// The commands before this one are not drawn.
		size_t from = 0;
		// The heights Rows was last asked for, and their rows.
		float rowsTop = NAN;
		float rowsBottom = NAN;
		int rowsFirst = 0;
		int rowsLast = 0;

		Op& Add(int kind);
		// Sets the op's rows to those of a primitive whose corners lie from top
		// down to bottom, as PrimitiveRows gives them. The last asked for are
		// kept: the tiles of a row of the map and the glyphs of a line of text
		// ask for the same.
		void Rows(Op& op, float top, float bottom);
		// Ends the last command at the ops kept so far, with the rows they reach; a command
		// that kept no op is taken out.
		void CloseLast();
		void Band(int b) const;
		// The first rows of count bands of the target's rows, each near its even
		// share where the fewest primitives cross from one band to the next.
		void ChooseBands(int count);
		void Draw(const std::vector<uint32_t>* list, int y0, int y1) const;
		void Clear();
	};

	Part& Kept() { return parts[keeping]; }
	Recorder Begin(IDirect3DSurface9* target, const RasterState& state, IDirect3DTexture9* texture);
	void End();
	// A new command of the kept part, into target; and what follows its end.
	Command& NewCommand(IDirect3DSurface9* target, const RasterState& state);
	void Ended();
	void StartDrawing(bool wait);
	void FinishDrawing(Part& part);
	void Mark(IDirect3DSurface9* surface);
	// Draws the part on the drawing threads and waits; the part is kept as it is.
	void DrawWhole(Part& part);
	// Starts the drawing threads on the part, or draws it on this thread (false).
	bool Launch(Part& part, bool wait);
	// Draws every part kept, and lets go of the surfaces marked for them.
	void Drain();
	void Unmark();
	// Lets go of the surfaces kept marked for kept frames that no longer read them.
	void UnmarkHeld();
	bool FrameReads(IDirect3DSurface9* surface) const;
	// Whether two draws are the same but for their primitives: fill, states, texture content.
	static bool SameSetting(const Command& a, const Command& b);
	// Whether draw a is draw b's setting with a render-target texture's next
	// content, which differs from the one b read only in textureChanges.
	bool TextureAdvanced(const Command& a, const Command& b) const;
	// Widens changed by the pixels of a draw's op, the same as the last frame's
	// but for its texture's content, that may show textureChanges.
	void AddTexelChanges(const Op& op, const Command& command, std::vector<RECT>& changed) const;
	static bool SameOp(const Op& x, const Op& y);
	// Widens rect to the pixels the primitive or the command may change.
	static void OpBounds(const Op& op, const RasterState& state, int rect[4]);
	static void AddBounds(const Part& part, const Command& command, int rect[4]);

	// The frames of a target kept whole until they end, then drawn only where
	// their draws differ from the last frame's: a back buffer's end when it is
	// presented, a render-target texture's when the device draws into another
	// target. A texture whose frame is the same as its last keeps its content
	// version, so that the draws that read it are the same as before too.
	struct Keeping {
		// The target whose frames are kept, if any.
		IDirect3DSurface9* held = nullptr;
		// The frame being kept and the last one.
		Part frames[2];
		int frameKept = 0;
		// The commands of the frame kept that are drawn already.
		size_t frameDrawn = 0;
		// A number for each stretch of kept draws, to know the textures they read.
		uint64_t frameSerial = 1;
		// Whether the held target's pixels are the last frame's: its version then.
		bool lastValid = false;
		uint64_t lastVersion = 0;
		// Whether the frame kept starts from the last frame's pixels.
		bool frameFromLast = false;

		Part& Frame() { return frames[frameKept]; }
		const Part& Frame() const { return frames[frameKept]; }
	};
	enum { BACK_BUFFER = 0, TEXTURE = 1, KEEPINGS = 2 };

	// Whether the draw into target is kept with the frame of its kind (then
	// current names that kind); draws first what a kept frame must have drawn
	// before it.
	bool Holds(IDirect3DSurface9* target);
	Recorder BeginHeld(IDirect3DSurface9* target, const RasterState& state, IDirect3DTexture9* texture);
	void EndHeld();
	Command& NewHeldCommand(IDirect3DSurface9* target, const RasterState& state);
	// Draws a kept frame's draws not yet drawn over the whole target, as when
	// its pixels or those of a texture it reads are needed before it ends.
	void DrawHeld(int kind);
	// Both kinds: a texture's frame first, which a back buffer's may read.
	void DrawAllHeld();
	// Ends the kept frame of the surface: drawn where it differs from the last.
	void PresentHeld(int kind, IDirect3DSurface9* surface, std::vector<RECT>& changed);
	// Adds a rectangle to those a frame changed, joining it with those it
	// touches; past a few, the two whose join adds the least are joined.
	static void AddChange(std::vector<RECT>& changed, RECT rect);
	// Forgets the frame kept and the last one: the next is drawn whole.
	void ForgetFrames(int kind);
	bool FrameReads(int kind, IDirect3DSurface9* surface) const;

	ObjectLock& lock;
	Part parts[2];
	// The part draws are kept in; the other may be being drawn.
	int keeping = 0;
	// Surfaces that name this batch as the one to settle them.
	std::vector<IDirect3DSurface9*> marked;
	// Those of them a kept frame still draws into or reads.
	std::vector<IDirect3DSurface9*> heldMarked;
	// The draw being kept is drawn at once when it ends.
	bool runAtEnd = false;

	Keeping keepings[KEEPINGS];
	// The kind of frame the draw being kept belongs to.
	int current = BACK_BUFFER;
	// The rectangles of texels the last frame of a render-target texture changed,
	// from its content textureFrom to textureTo (0 when either is unknown).
	std::vector<RECT> textureChanges;
	uint64_t textureFrom = 0;
	uint64_t textureTo = 0;
	// The drawing of the last draw drawn when it was made.
	std::optional<Drawing> drawing;
};

}

#endif
