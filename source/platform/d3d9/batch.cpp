#include "platform/d3d9/batch.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace d3d9 {

namespace {

const int MAX_THREADS = 16;
const int DEFAULT_MOST_THREADS = 4;
// Bands a thread: a band of many draws and one of few even out.
const int BANDS_PER_THREAD = 3;
// Bands lower than this draw too much of their primitives' set-up twice.
const int MIN_BAND_ROWS = 16;
// Less work than this many primitives is drawn on the calling thread alone; a
// fill counts one for every FILL_PIXELS_AN_OP pixels.
const size_t MIN_SHARED_OPS = 64;
const int64_t FILL_PIXELS_AN_OP = 1024;
// Primitives kept for one target that are handed to the drawing threads while
// the next are kept.
const size_t SUBMIT_OPS = 1500;
// How far ahead the room of the next ops is asked for.
const size_t OPS_AHEAD = 24;
// Rectangles a frame changed that lie closer than this many pixels are joined,
// and there are at most so many: each is drawn with all the frame's draws.
const int CHANGE_GAP = 16;
const size_t MAX_CHANGES = 8;
// How far on a draw of one frame is looked for in the other, past one added or left out.
const size_t RESYNC_DRAWS = 16;

std::atomic<int> chosenThreads{ 0 };
std::atomic<bool> wholeFrames{ false };

int ProcessorsToRunOn() {
	cpu_set_t set;
	CPU_ZERO(&set);
	if (sched_getaffinity(0, sizeof(set), &set) != 0)
		return 1;
	return std::max(1, CPU_COUNT(&set));
}

// Asks for a line to be written soon: held by no other processor's cache then.
inline void PrefetchForWriting(const void* at) {
#if defined(__x86_64__) || defined(__i386__)
	asm volatile("prefetchw %0" : : "m"(*(const char*)at));
#else
	__builtin_prefetch(at, 1, 3);
#endif
}

// Threads that draw bands, in rounds: a round's bands are offered, the threads
// take them one by one, and the round is over when all are drawn. Each thread
// first takes the bands it took the last time (its own, every participants-th
// from its place on), whose texels it has kept, then any still left. A band is
// offered for one round only, so a thread that wakes late for a round takes
// nothing of the next. One round at a time: the next waits for the last.
// The threads live as long as the process (they sleep when there is nothing to
// draw); a child process made by fork has none until it draws.
class Workers {
public:
	static Workers& Shared() {
		static Workers* workers = new Workers();
		return *workers;
	}

	static constexpr int MAX_JOBS = MAX_THREADS * BANDS_PER_THREAD;

	// Offers job(context, b) for every b below count to helpers threads, and to
	// the calling one too where it takes part, which then returns once all are
	// done; the round's number, to wait for.
	uint64_t Start(int count, int helpers, bool callerTakes, void (*job)(void*, int), void* context) {
		std::lock_guard<std::mutex> starting(startMutex);
		count = std::min(count, MAX_JOBS);
		uint64_t r = round.load(std::memory_order_relaxed);
		Wait(r);
		r++;
		{
			std::lock_guard<std::mutex> hold(mutex);
			for (; started < helpers; started++) {
				int self = started + 1;
				std::thread([this, self] { Serve(self); }).detach();
			}
		}
		this->job = job;
		this->context = context;
		this->count.store(count, std::memory_order_relaxed);
		this->helpers.store(helpers, std::memory_order_relaxed);
		this->callerTakes.store(callerTakes, std::memory_order_relaxed);
		done.store(0, std::memory_order_relaxed);
		for (int b = 0; b < count; b++)
			offered[b].store(r << 1, std::memory_order_release);
		round.store(r, std::memory_order_release);
		{
			// The first thread, awake, wakes the others itself: a wake-up is a
			// call into the system, which the drawing thread does not wait for.
			std::lock_guard<std::mutex> hold(mutex);
			if (sleepers > 0 && !leadAwake)
				wake.notify_all();
		}
		if (callerTakes) {
			Take(r, 0);
			Wait(r);
		}
		return r;
	}

	bool Finished(uint64_t r) const {
		return finished.load(std::memory_order_acquire) >= r;
	}

	// Returns once round r is over, drawing any of its bands still offered. The
	// bands others still draw are waited for asleep.
	void Wait(uint64_t r) {
		if (finished.load(std::memory_order_acquire) >= r)
			return;
		int n = count.load(std::memory_order_relaxed);
		for (int b = 0; b < n; b++)
			Claim(r, b);
		if (finished.load(std::memory_order_acquire) >= r)
			return;
		std::unique_lock<std::mutex> hold(mutex);
		waiters++;
		over.wait(hold, [&] { return finished.load(std::memory_order_acquire) >= r; });
		waiters--;
	}

private:
	Workers() {
		pthread_atfork(nullptr, nullptr, [] { Shared().AfterFork(); });
	}

	// In the child of a fork only the forking thread goes on: the others, and
	// any lock they held, are gone.
	void AfterFork() {
		new (&startMutex) std::mutex();
		new (&mutex) std::mutex();
		new (&wake) std::condition_variable();
		new (&over) std::condition_variable();
		started = 0;
		sleepers = 0;
		waiters = 0;
		leadAwake = false;
	}

	void Take(uint64_t ofRound, int self) {
		int n = count.load(std::memory_order_relaxed);
		int first = self, step = helpers.load(std::memory_order_relaxed) + 1;
		if (!callerTakes.load(std::memory_order_relaxed)) {
			first = self - 1;
			step--;
		}
		if (first >= 0 && step > 0)
			for (int b = first; b < n; b += step)
				Claim(ofRound, b);
		for (int b = 0; b < n; b++)
			Claim(ofRound, b);
	}

	void Claim(uint64_t ofRound, int b) {
		uint64_t expected = ofRound << 1;
		if (offered[b].load(std::memory_order_relaxed) != expected ||
			!offered[b].compare_exchange_strong(expected, expected | 1, std::memory_order_acq_rel))
			return;
		job(context, b);
		if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == count.load(std::memory_order_relaxed)) {
			finished.store(ofRound, std::memory_order_release);
			std::lock_guard<std::mutex> hold(mutex);
			if (waiters > 0)
				over.notify_all();
		}
	}

	void Serve(int self) {
		bool lead = (self == 1);
		uint64_t seen = 0;
		for (;;) {
			// A thread without a band sleeps until the next round is offered.
			uint64_t r = round.load(std::memory_order_acquire);
			std::unique_lock<std::mutex> hold(mutex, std::defer_lock);
			if (r == seen) {
				hold.lock();
				sleepers++;
				if (lead)
					leadAwake = false;
				wake.wait(hold, [&] { return round.load(std::memory_order_acquire) != seen; });
				sleepers--;
				r = round.load(std::memory_order_acquire);
			} else if (lead) {
				hold.lock();
			}
			if (lead) {
				leadAwake = true;
				if (sleepers > 0)
					wake.notify_all();
			}
			// Bands are drawn without the lock: the end of a round takes it.
			if (hold.owns_lock())
				hold.unlock();
			seen = r;
			Take(r, self);
		}
	}

	std::mutex startMutex;
	std::mutex mutex;
	std::condition_variable wake;
	// Signalled at the end of a round while a thread waits for it.
	std::condition_variable over;
	int waiters = 0;
	// Threads started, each with its place from 1 on.
	int started = 0;
	int sleepers = 0;
	// Whether the first thread is awake, to wake the others for a round.
	bool leadAwake = false;
	std::atomic<uint64_t> round{ 0 };
	std::atomic<uint64_t> finished{ 0 };
	// A band's round shifted up by one, and 1 once a thread has taken it.
	std::atomic<uint64_t> offered[MAX_JOBS] = {};
	std::atomic<int> done{ 0 };
	std::atomic<int> count{ 0 };
	std::atomic<int> helpers{ 0 };
	std::atomic<bool> callerTakes{ false };
	// Written before the round's bands are offered, read after one is taken.
	void (*job)(void*, int) = nullptr;
	void* context = nullptr;
};

// The rows whose pixel centres a primitive between lo and hi down may cover, a
// row more each way for the snapping of its vertices; every row for a
// coordinate that is not a number.
void RowsOf(double lo, double hi, int& first, int& last) {
	if (!(lo >= -1.0e9) || !(hi <= 1.0e9) || !(lo <= hi)) {
		first = INT_MIN / 2;
		last = INT_MAX / 2;
		return;
	}
	first = (int)std::floor(lo) - 1;
	last = (int)std::ceil(hi) + 1;
}

// VELMORA_DRAW_THREADS chooses the count where the processors are shared with other work
// (the test sessions run several clients side by side); otherwise the processors decide.
int DefaultThreads() {
	if (const char* chosen = getenv("VELMORA_DRAW_THREADS")) {
		char* end = nullptr;
		long threads = strtol(chosen, &end, 10);
		if (end != chosen && *end == '\0' && threads >= 1)
			return (int)std::min<long>(threads, MAX_THREADS);
	}
	return std::min(ProcessorsToRunOn(), DEFAULT_MOST_THREADS);
}

}

int DrawThreads() {
	int chosen = chosenThreads.load(std::memory_order_relaxed);
	if (chosen > 0)
		return chosen;
	static const int byDefault = DefaultThreads();
	return byDefault;
}

void SetDrawThreads(int threads) {
	chosenThreads.store(std::max(0, std::min(threads, MAX_THREADS)), std::memory_order_relaxed);
}

void RedrawWholeFrames(bool whole) {
	wholeFrames.store(whole, std::memory_order_relaxed);
}

Batch::Batch(ObjectLock& lock) : lock(lock) { }

Batch::~Batch() {
	ObjectLockHold hold(lock);
	Run();
	DrawHeld();
	Run();
}

Batch::Op& Batch::Part::Add(int kind) {
	// The room of the ops a few draws on is asked for ahead: it was last read by
	// the other threads, and each first write would wait for it.
	if (opCount == ops.size())
		ops.resize(std::max<size_t>(1024, ops.size() * 2));
	const char* ahead = (const char*)(ops.data() + std::min(opCount + OPS_AHEAD, ops.size() - 1));
	PrefetchForWriting(ahead);
	PrefetchForWriting(ahead + 64);
	Op& op = ops[opCount++];
	op.kind = kind;
	return op;
}

void Batch::Recorder::Triangle(const Vertex& a, const Vertex& b, const Vertex& c) const {
	Op& op = part->Add(0);
	op.v[0] = a;
	op.v[1] = b;
	op.v[2] = c;
	RowsOf(std::min({ a.y, b.y, c.y }), std::max({ a.y, b.y, c.y }), op.rowFirst, op.rowLast);
}

void Batch::Recorder::Quad(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d) const {
	Op& op = part->Add(1);
	op.v[0] = a;
	op.v[1] = b;
	op.v[2] = c;
	op.v[3] = d;
	RowsOf(std::min({ a.y, b.y, c.y, d.y }), std::max({ a.y, b.y, c.y, d.y }), op.rowFirst, op.rowLast);
}

void Batch::Recorder::Point(const Vertex& vertex, float size) const {
	Op& op = part->Add(2);
	op.v[0] = vertex;
	op.size = size;
	RowsOf((double)vertex.y - size, (double)vertex.y + size, op.rowFirst, op.rowLast);
}

void Batch::Mark(IDirect3DSurface9* surface) {
	Batch* none = nullptr;
	if (surface->pending.load(std::memory_order_acquire) == this)
		return;
	if (surface->pending.compare_exchange_strong(none, this, std::memory_order_acq_rel))
		marked.push_back(surface);
	else
		// Another device has draws kept for it (it names one only): this draw
		// is drawn at once, with everything kept before it.
		runAtEnd = true;
}

Batch::Command& Batch::NewCommand(IDirect3DSurface9* target, const RasterState& state) {
	// One target a part: what was kept for another is handed to the drawing threads.
	if (Kept().target != target && Kept().target)
		Submit();
	Part& part = Kept();
	part.target = target;
	Mark(target);
	if (part.commands.size() + 4 < part.commands.capacity()) {
		const char* ahead = (const char*)(part.commands.data() + part.commands.size() + 4);
		for (size_t line = 0; line < sizeof(Command); line += 64)
			PrefetchForWriting(ahead + line);
	}
	part.commands.emplace_back();
	Command& command = part.commands.back();
	command.state = state;
	command.firstOp = command.endOp = (uint32_t)part.opCount;
	return command;
}

void Batch::Ended() {
	if (runAtEnd) {
		runAtEnd = false;
		Run();
	} else if (Kept().opCount >= SUBMIT_OPS) {
		// Enough for the drawing threads to start on while more is kept, once
		// they are done with what they had.
		Part& other = parts[1 - keeping];
		if (!other.round || Workers::Shared().Finished(other.round))
			Submit();
	}
}

Batch::Recorder Batch::Begin(IDirect3DSurface9* target, const RasterState& state, IDirect3DTexture9* texture) {
	Command& command = NewCommand(target, state);
	command.fill = false;
	if (state.texture) {
		command.texture = *state.texture;
		Mark(Access::TextureLevel(texture));
	}
	return Recorder(&Kept());
}

void Batch::End() {
	Part& part = Kept();
	Command& command = part.commands.back();
	command.endOp = (uint32_t)part.opCount;
	command.rowFirst = INT_MAX;
	command.rowLast = INT_MIN;
	for (uint32_t i = command.firstOp; i < command.endOp; i++) {
		command.rowFirst = std::min(command.rowFirst, part.ops[i].rowFirst);
		command.rowLast = std::max(command.rowLast, part.ops[i].rowLast);
	}
	if (command.firstOp == command.endOp)
		part.commands.pop_back();
	Ended();
}

void Batch::Fill(IDirect3DSurface9* target, const RasterState& state, int x0, int y0, int x1, int y1, D3DCOLOR color) {
	bool held = Holds(target);
	if (!held && !Deferring()) {
		Run();
		ObjectLockHold holdTarget(*Access::SurfaceLock(target));
		FillRect(state, x0, y0, x1, y1, color);
		return;
	}
	Command& command = held ? NewHeldCommand(target, state) : NewCommand(target, state);
	command.state.texture = nullptr;
	command.fill = true;
	command.rect[0] = x0;
	command.rect[1] = y0;
	command.rect[2] = x1;
	command.rect[3] = y1;
	command.color = color;
	command.rowFirst = y0;
	command.rowLast = y1 - 1;
	int64_t width = std::min(x1, state.clipX1) - (int64_t)std::max(x0, state.clipX0);
	int64_t height = std::min(y1, state.clipY1) - (int64_t)std::max(y0, state.clipY0);
	Part& part = held ? frames[frameKept] : Kept();
	command.firstOp = command.endOp = (uint32_t)part.opCount;
	if (width > 0 && height > 0)
		part.fillWork += (size_t)(width * height / FILL_PIXELS_AN_OP);
	if (held)
		EndHeld();
	else
		Ended();
}

void Batch::Part::Draw(const std::vector<uint32_t>* list, int y0, int y1) const {
	size_t n = list ? list->size() : commands.size();
	for (size_t k = 0; k < n; k++) {
		if (!list && k < from)
			continue;
		const Command& command = commands[list ? (*list)[k] : k];
		RasterState state = command.state;
		state.clipX0 = std::max(state.clipX0, limit[0]);
		state.clipY0 = std::max({ state.clipY0, y0, limit[1] });
		state.clipX1 = std::min(state.clipX1, limit[2]);
		state.clipY1 = std::min({ state.clipY1, y1, limit[3] });
		if (state.clipY0 >= state.clipY1 || state.clipX0 >= state.clipX1)
			continue;
		if (command.fill) {
			FillRect(state, command.rect[0], command.rect[1], command.rect[2], command.rect[3], command.color);
			continue;
		}
		if (command.state.texture)
			state.texture = &command.texture;
		Drawing drawing(state);
		for (uint32_t i = command.firstOp; i < command.endOp; i++) {
			const Op& op = ops[i];
			if (op.rowLast < y0 || op.rowFirst >= y1)
				continue;
			switch (op.kind) {
				case 0: drawing.Triangle(op.v[0], op.v[1], op.v[2]); break;
				case 1: drawing.Quad(op.v[0], op.v[1], op.v[2], op.v[3]); break;
				default: drawing.Point(op.v[0], op.size); break;
			}
		}
	}
}

void Batch::Part::Band(int b) const {
	// Band b holds the rows from height * b / bandCount on (rounded down).
	Draw(&bands[b], (int)((int64_t)height * b / bandCount), (int)((int64_t)height * (b + 1) / bandCount));
}

void Batch::Part::Clear() {
	commands.clear();
	opCount = 0;
	fillWork = 0;
	target = nullptr;
	round = 0;
	limit[0] = limit[1] = INT_MIN;
	limit[2] = limit[3] = INT_MAX;
	from = 0;
}

bool Batch::Launch(Part& part, bool wait) {
	part.height = (int)Access::SurfaceHeight(part.target);
	int threads = DrawThreads();
	int count = std::min(threads * BANDS_PER_THREAD, part.height / MIN_BAND_ROWS);
	// A small cut of the target is drawn on the calling thread.
	int64_t cutWidth = (int64_t)std::min<int>(part.limit[2], (int)Access::SurfaceWidth(part.target)) - std::max(part.limit[0], 0);
	int64_t cutHeight = (int64_t)std::min(part.limit[3], part.height) - std::max(part.limit[1], 0);
	bool small = cutWidth * cutHeight * 8 < (int64_t)Access::SurfaceWidth(part.target) * part.height;
	if (threads < 2 || count < 2 || small || part.opCount + part.fillWork < MIN_SHARED_OPS) {
		part.Draw(nullptr, 0, part.height);
		return false;
	}
	part.bandCount = count;
	if ((int)part.bands.size() < count)
		part.bands.resize(count);
	for (int b = 0; b < count; b++)
		part.bands[b].clear();
	for (size_t k = part.from; k < part.commands.size(); k++) {
		const Command& command = part.commands[k];
		int first = std::max({ 0, command.rowFirst, part.limit[1] });
		int last = std::min({ part.height - 1, command.rowLast, part.limit[3] - 1 });
		if (first > last)
			continue;
		// Row r lies in the last band that starts at r or before.
		int b0 = (int)((((int64_t)first + 1) * count - 1) / part.height);
		int b1 = (int)((((int64_t)last + 1) * count - 1) / part.height);
		for (int b = b0; b <= b1; b++)
			part.bands[b].push_back((uint32_t)k);
	}
	part.round = Workers::Shared().Start(count, threads - 1, wait, [](void* data, int b) {
		((const Part*)data)->Band(b);
	}, &part);
	return true;
}

void Batch::StartDrawing(bool wait) {
	Part& part = Kept();
	Part& other = parts[1 - keeping];
	// Parts are drawn in the order they were kept: the one kept next may draw
	// from the target of this one.
	if (other.round)
		FinishDrawing(other);
	if (part.commands.empty() || !Launch(part, wait)) {
		part.Clear();
		return;
	}
	if (wait) {
		FinishDrawing(part);
	} else {
		// Draws are kept in the other part while this one is drawn.
		keeping = 1 - keeping;
	}
}

void Batch::FinishDrawing(Part& part) {
	Workers::Shared().Wait(part.round);
	part.Clear();
}

void Batch::DrawWhole(Part& part) {
	if (part.from < part.commands.size() && Launch(part, true)) {
		Workers::Shared().Wait(part.round);
		part.round = 0;
	}
}

void Batch::Submit() {
	StartDrawing(false);
}

void Batch::Drain() {
	StartDrawing(true);
	for (Part& part : parts)
		if (part.round)
			FinishDrawing(part);
}

bool Batch::FrameReads(IDirect3DSurface9* surface) const {
	return frameDrawn < frames[frameKept].commands.size() &&
		(surface == held || (surface->heldBy == this && surface->heldSerial == frameSerial));
}

void Batch::Unmark() {
	for (IDirect3DSurface9* surface : marked) {
		// The kept frame still draws into it or reads it: it stays marked until then.
		if (FrameReads(surface)) {
			heldMarked.push_back(surface);
			continue;
		}
		Batch* self = this;
		surface->pending.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
	}
	marked.clear();
}

void Batch::UnmarkHeld() {
	for (IDirect3DSurface9* surface : heldMarked) {
		Batch* self = this;
		surface->pending.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
	}
	heldMarked.clear();
}

void Batch::Run() {
	Drain();
	Unmark();
}

void Batch::Flush() {
	ObjectLockHold hold(lock);
	Run();
	DrawHeld();
}

namespace {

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
	int corners = (x.kind == 0) ? 3 : (x.kind == 1 ? 4 : 1);
	return memcmp(x.v, y.v, sizeof(Vertex) * corners) == 0 && (x.kind != 2 || memcmp(&x.size, &y.size, sizeof(float)) == 0);
}

void Batch::OpBounds(const Op& op, const RasterState& state, int rect[4]) {
	double lo[2] = { 1.0e300, 1.0e300 }, hi[2] = { -1.0e300, -1.0e300 };
	int corners = (op.kind == 0) ? 3 : (op.kind == 1 ? 4 : 1);
	double grow = (op.kind == 2) ? op.size : 0.0;
	for (int k = 0; k < corners; k++) {
		lo[0] = std::min(lo[0], op.v[k].x - grow);
		hi[0] = std::max(hi[0], op.v[k].x + grow);
		lo[1] = std::min(lo[1], op.v[k].y - grow);
		hi[1] = std::max(hi[1], op.v[k].y + grow);
		// A coordinate that is not a number may reach any pixel of the clip.
		if (op.v[k].x != op.v[k].x || op.v[k].y != op.v[k].y) {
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
	bool keep = target->presented && !wholeFrames.load(std::memory_order_relaxed);
	if (!keep) {
		// A draw into a texture the kept frame reads: what the frame kept comes
		// first. Whole frames asked for: nothing more is kept.
		if (held && target->presented)
			ForgetFrames();
		else if (FrameReads(target))
			DrawHeld();
		return false;
	}
	if (held != target) {
		if (held)
			ForgetFrames();
		held = target;
	}
	return true;
}

Batch::Command& Batch::NewHeldCommand(IDirect3DSurface9* target, const RasterState& state) {
	Part& frame = frames[frameKept];
	if (frame.commands.empty() && frameDrawn == 0) {
		// The frame's first draw: whether the target still holds the last frame.
		ObjectLockHold holdTarget(*Access::SurfaceLock(target));
		frameFromLast = lastValid && Access::SurfaceVersion(target) == lastVersion;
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
		level->heldSerial = frameSerial;
		Mark(level);
	}
	return Recorder(&frames[frameKept]);
}

void Batch::EndHeld() {
	Part& frame = frames[frameKept];
	Command& command = frame.commands.back();
	if (!command.fill) {
		command.endOp = (uint32_t)frame.opCount;
		command.rowFirst = INT_MAX;
		command.rowLast = INT_MIN;
		for (uint32_t i = command.firstOp; i < command.endOp; i++) {
			command.rowFirst = std::min(command.rowFirst, frame.ops[i].rowFirst);
			command.rowLast = std::max(command.rowLast, frame.ops[i].rowLast);
		}
		if (command.firstOp == command.endOp)
			frame.commands.pop_back();
	}
	if (runAtEnd) {
		// Another device keeps draws for a surface this one uses.
		runAtEnd = false;
		Run();
		DrawHeld();
	}
}

void Batch::DrawHeld() {
	Part& frame = frames[frameKept];
	if (frameDrawn < frame.commands.size()) {
		// What was kept for other targets first: the frame may read them.
		Drain();
		frame.target = held;
		frame.from = frameDrawn;
		DrawWhole(frame);
		frame.from = 0;
		frameDrawn = frame.commands.size();
		frameSerial++;
	}
	Unmark();
	UnmarkHeld();
}

void Batch::ForgetFrames() {
	DrawHeld();
	frames[0].Clear();
	frames[1].Clear();
	frameDrawn = 0;
	frameFromLast = false;
	lastValid = false;
	held = nullptr;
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

void Batch::PresentHeld(IDirect3DSurface9* surface, std::vector<RECT>& changed) {
	int width = (int)Access::SurfaceWidth(surface), height = (int)Access::SurfaceHeight(surface);
	changed.assign(1, RECT{ 0, 0, width, height });
	if (held != surface) {
		Run();
		return;
	}
	Part& frame = frames[frameKept];
	Part& last = frames[1 - frameKept];
	if (frame.commands.empty() && frameDrawn == 0) {
		ObjectLockHold holdTarget(*Access::SurfaceLock(surface));
		frameFromLast = lastValid && Access::SurfaceVersion(surface) == lastVersion;
	}
	// Only a frame that starts by filling the whole target is a function of its
	// draws alone, whatever the pixels held before: its pixels under draws the
	// same as the last frame's are the last frame's.
	bool partial = frameFromLast && frameDrawn == 0 && !frame.commands.empty();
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
		auto alike = [&](const Command& a, const Command& b) {
			return SameSetting(a, b) && a.endOp - a.firstOp == b.endOp - b.firstOp &&
				(a.fill || SameOp(frame.ops[a.firstOp], last.ops[b.firstOp]));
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
			if (SameSetting(a, b) && (a.fill || a.endOp - a.firstOp == b.endOp - b.firstOp)) {
				if (a.fill)
					continue;
				// The same draw of as many primitives: only those that moved or
				// changed are drawn anew (the sprites of a map go in few draws).
				for (uint32_t x = a.firstOp, y = b.firstOp; x < a.endOp; x++, y++) {
					if (SameOp(frame.ops[x], last.ops[y]))
						continue;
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
		frame.target = held;
		for (const RECT& rect : changed) {
			frame.limit[0] = rect.left;
			frame.limit[1] = rect.top;
			frame.limit[2] = rect.right;
			frame.limit[3] = rect.bottom;
			DrawWhole(frame);
		}
		frameDrawn = frame.commands.size();
	}
	DrawHeld();
	// The frame becomes the last; the next is kept in the other.
	frameKept = 1 - frameKept;
	frames[frameKept].Clear();
	frameDrawn = 0;
	frameSerial++;
	{
		ObjectLockHold holdTarget(*Access::SurfaceLock(surface));
		lastVersion = Access::SurfaceVersion(surface);
	}
	lastValid = true;
}

void Batch::Present(IDirect3DSurface9* surface, std::vector<RECT>& changed) {
	if (Batch* batch = surface->pending.load(std::memory_order_acquire)) {
		ObjectLockHold hold(batch->lock);
		batch->PresentHeld(surface, changed);
		return;
	}
	changed.assign(1, RECT{ 0, 0, (int)Access::SurfaceWidth(surface), (int)Access::SurfaceHeight(surface) });
}

void Batch::Settle(IDirect3DSurface9* surface) {
	if (Batch* batch = surface->pending.load(std::memory_order_acquire))
		batch->Flush();
}

}
