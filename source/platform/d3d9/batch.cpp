#include "platform/d3d9/batch.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

namespace d3d9 {

namespace {

const int MAX_THREADS = 16;
const int DEFAULT_MOST_THREADS = 4;
// Bands a thread: a band of many draws and one of few even out. Each band more
// sets up again the primitives that cross into it (a game frame's windows and
// walking creatures cross many): two a thread balanced a game frame as well as
// three, for a hundredth fewer instructions over all four threads.
const int BANDS_PER_THREAD = 2;
// Bands lower than this draw too much of their primitives' set-up twice.
const int MIN_BAND_ROWS = 16;
// How far a band's first row may move from its even share, to a row that fewer
// primitives cross.
const int MOST_BAND_SHIFT = 16;
// Less work than this many primitives is drawn on the calling thread alone; a
// fill counts one for every FILL_PIXELS_AN_OP pixels. A fill writes its pixels
// and reads nothing, several times faster a pixel than a sprite's blend and far
// from its set-up: the clear of a whole frame alone is drawn on the calling
// thread, since waking three threads and putting them to sleep again takes
// more processor time than the fill itself.
const size_t MIN_SHARED_OPS = 64;
// The work a round hands to each thread it wakes: a thread woken for less
// spends too much of its time going to sleep and waking, and loading the
// round's textures into its own caches, which the others have loaded too.
const size_t OPS_A_THREAD = 512;
const int64_t FILL_PIXELS_AN_OP = 8192;
// Primitives kept for one target that are handed to the drawing threads while
// the next are kept. A frame's draws are most often fewer: each round wakes the
// threads and has them sleep again, which costs more processor time than
// drawing while the rest is kept saves.
const size_t SUBMIT_OPS = 16384;
// How far ahead the room of the next ops is asked for.
const size_t OPS_AHEAD = 24;

std::atomic<int> chosenThreads{ 0 };

// Frames drawn on one thread that take more than UP_SHARE of the frame budget
// UP_FRAMES times in a row go to the helper threads: one frame that is slow now
// and then (pictures loaded for the first time) does not. Frames on the helpers
// come back to one thread once their processor time, all threads', is under
// DOWN_SHARE of the budget DOWN_FRAMES times in a row: several threads take more
// processor time than one for the same frame, and a frame near the line does
// not flip between the two every frame.
const double UP_SHARE = 0.5;
const int UP_FRAMES = 3;
const double DOWN_SHARE = 0.35;
const int DOWN_FRAMES = 25;

// Whether frames are drawn on the calling thread alone, under a budget they meet.
std::atomic<bool> drawAlone{ false };
// Whether a budget is set: the helpers then count their processor time.
std::atomic<bool> budgeted{ false };
std::atomic<FrameClock> frameClock{ nullptr };
// The helpers' processor time while a budget is set, in nanoseconds.
std::atomic<int64_t> helperNanos{ 0 };
std::atomic<uint64_t> helperRounds{ 0 };
std::atomic<bool> noPixels{ false };

// What the frames' processor times decide on, at each present.
struct Pace {
	std::mutex mutex;
	double budget = 0.0;
	// The clock's reading at the last present, and the thread that read it.
	bool known = false;
	double last = 0.0;
	pthread_t thread;
	// Frames in a row that ask to change between one thread and the helpers.
	int streak = 0;
};
Pace pace;

double ThreadSeconds() {
	timespec now;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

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

// A word threads sleep on: Sleep returns once the word is no longer seen (or
// after timeout ms, for a bounded wait); Wake wakes up to count of its sleepers.
// A wake-up is one call into the system on each side, with no lock to take
// again once awake.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the system call reads the word itself");

void Sleep(std::atomic<uint32_t>& word, uint32_t seen, int timeoutMs) {
	timespec timeout = { timeoutMs / 1000, (long)(timeoutMs % 1000) * 1000000L };
	syscall(SYS_futex, (uint32_t*)&word, FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
}

void Wake(std::atomic<uint32_t>& word, int count) {
	syscall(SYS_futex, (uint32_t*)&word, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

// How long a helper with nothing to draw, and a thread that waits for the end
// of a round, sleep before they look again on their own, in ms: a wake-up is
// never missed, these only bound each wait.
const int IDLE_WAIT_MS = 1000;
const int ROUND_WAIT_MS = 100;

// Threads that draw bands, in rounds: a round's bands are offered to as many
// helper threads as its work pays for, the threads take them one by one, and
// the round is over when all are drawn. Each thread first takes the bands it
// took the last time (its own, the participants-th share of them from its
// place on, one after the other), whose texels it has kept, then any still
// left. A band is offered for one round only, so a thread that wakes late for
// a round takes nothing of the next. One round at a time: the next waits for
// the last. Helpers that a round does not ask for sleep on through it: the
// first helper sleeps on a word of its own, so that a small round wakes it
// alone, and the others on one word, woken at once by one call into the
// system, so that none waits for another to wake it.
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
		helpers = std::max(0, std::min(helpers, MAX_THREADS - 1));
		uint64_t r = round.load(std::memory_order_relaxed);
		Wait(r);
		r++;
		for (; started < helpers; started++) {
			int self = started + 1;
			std::thread([this, self] { Serve(self); }).detach();
		}
		this->job = job;
		this->context = context;
		this->count.store(count, std::memory_order_relaxed);
		this->helpers.store(helpers, std::memory_order_relaxed);
		this->callerTakes.store(callerTakes, std::memory_order_relaxed);
		if (helpers > 0)
			helperRounds.fetch_add(1, std::memory_order_relaxed);
		done.store(0, std::memory_order_relaxed);
		for (int b = 0; b < count; b++)
			offered[b].store(r << 1, std::memory_order_release);
		round.store(r, std::memory_order_seq_cst);
		// The first helper alone, as for a round small enough for one, or all
		// the helpers at once, the others with one call into the system.
		if (helpers > 0)
			Ring(lead);
		if (helpers > 1)
			Ring(crew);
		if (callerTakes) {
			Take(r, 0);
			Wait(r);
		}
		return r;
	}

	bool Finished(uint64_t r) const {
		return finished.load(std::memory_order_acquire) >= r;
	}

	// Returns once round r is over, drawing any of its bands still offered, from
	// the last up (the helpers take theirs from the first on). The bands others
	// still draw are waited for asleep.
	void Wait(uint64_t r) {
		if (finished.load(std::memory_order_acquire) >= r)
			return;
		for (int b = count.load(std::memory_order_relaxed) - 1; b >= 0; b--)
			Claim(r, b);
		while (finished.load(std::memory_order_seq_cst) < r) {
			uint32_t seen = over.load(std::memory_order_seq_cst);
			waiters.fetch_add(1, std::memory_order_seq_cst);
			if (finished.load(std::memory_order_seq_cst) < r)
				Sleep(over, seen, ROUND_WAIT_MS);
			waiters.fetch_sub(1, std::memory_order_seq_cst);
		}
	}

private:
	// A word helpers sleep on, on a cache line of its own, and how many sleep on it.
	struct alignas(64) Bed {
		std::atomic<uint32_t> bell{ 0 };
		std::atomic<int> asleep{ 0 };
	};

	Workers() {
		pthread_atfork(nullptr, nullptr, [] { Shared().AfterFork(); });
	}

	// In the child of a fork only the forking thread goes on: the others, and
	// any lock they held, are gone.
	void AfterFork() {
		new (&startMutex) std::mutex();
		started = 0;
		waiters.store(0, std::memory_order_relaxed);
		lead.asleep.store(0, std::memory_order_relaxed);
		crew.asleep.store(0, std::memory_order_relaxed);
	}

	// Wakes the helpers that sleep on the bed, if any.
	static void Ring(Bed& bed) {
		if (bed.asleep.load(std::memory_order_seq_cst) == 0)
			return;
		bed.bell.fetch_add(1, std::memory_order_seq_cst);
		Wake(bed.bell, INT_MAX);
	}

	void Take(uint64_t ofRound, int self) {
		int n = count.load(std::memory_order_relaxed);
		int first = self, step = helpers.load(std::memory_order_relaxed) + 1;
		if (!callerTakes.load(std::memory_order_relaxed)) {
			first = self - 1;
			step--;
		}
		// A thread's own bands are next to one another: a sprite that crosses
		// from one to the next is filtered once, into the thread's kept texels,
		// and met there again. Others are taken from the last up, where their
		// own thread comes last.
		if (first >= 0 && step > 0)
			for (int b = first * n / step; b < (first + 1) * n / step; b++)
				Claim(ofRound, b);
		for (int b = n - 1; b >= 0; b--)
			Claim(ofRound, b);
	}

	void Claim(uint64_t ofRound, int b) {
		uint64_t expected = ofRound << 1;
		if (offered[b].load(std::memory_order_relaxed) != expected ||
			!offered[b].compare_exchange_strong(expected, expected | 1, std::memory_order_acq_rel))
			return;
		job(context, b);
		if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == count.load(std::memory_order_relaxed)) {
			finished.store(ofRound, std::memory_order_seq_cst);
			if (waiters.load(std::memory_order_seq_cst) > 0) {
				over.fetch_add(1, std::memory_order_seq_cst);
				Wake(over, INT_MAX);
			}
		}
	}

	void Serve(int self) {
		Bed& bed = self == 1 ? lead : crew;
		uint64_t seen = 0;
		// The thread's processor time at the end of its last round, while a
		// frame budget is kept: its waking and sleeping count too.
		bool counting = false;
		double counted = 0.0;
		for (;;) {
			// A thread sleeps until a round that asks for it is offered.
			uint64_t r = round.load(std::memory_order_seq_cst);
			if (r == seen) {
				uint32_t bell = bed.bell.load(std::memory_order_seq_cst);
				bed.asleep.fetch_add(1, std::memory_order_seq_cst);
				if (round.load(std::memory_order_seq_cst) == seen)
					Sleep(bed.bell, bell, IDLE_WAIT_MS);
				bed.asleep.fetch_sub(1, std::memory_order_seq_cst);
				continue;
			}
			seen = r;
			// A round that does not ask for this thread is slept through.
			if (self <= helpers.load(std::memory_order_relaxed))
				Take(r, self);
			if (budgeted.load(std::memory_order_relaxed)) {
				double now = ThreadSeconds();
				if (counting)
					helperNanos.fetch_add((int64_t)((now - counted) * 1e9), std::memory_order_relaxed);
				counted = now;
				counting = true;
			} else {
				counting = false;
			}
		}
	}

	std::mutex startMutex;
	// Threads started, each with its place from 1 on.
	int started = 0;
	// The first helper sleeps alone, the others together.
	Bed lead;
	Bed crew;
	// Counted up at the end of a round while a thread waits for it.
	alignas(64) std::atomic<uint32_t> over{ 0 };
	std::atomic<int> waiters{ 0 };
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

// Every row, for a primitive with a coordinate that is not a number.
void AnyRow(int& first, int& last) {
	first = INT_MIN / 2;
	last = INT_MAX / 2;
}

// The rows whose pixel centres a point between lo and hi down may cover, a row
// more each way for the snapping of its corners; every row for a coordinate
// that is not a number.
void RowsOf(double lo, double hi, int& first, int& last) {
	if (!(lo >= -1.0e9) || !(hi <= 1.0e9) || !(lo <= hi)) {
		AnyRow(first, last);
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

// The helper threads a round of work is handed to, 0 for none: each thread
// that draws has at least OPS_A_THREAD of it. The calling thread takes part in
// a round it waits for; one it does not wait for goes to one helper at least,
// while the calling thread keeps the next draws.
int Helpers(size_t work, int threads, bool wait) {
	if (threads < 2 || work < MIN_SHARED_OPS)
		return 0;
	size_t shares = work / OPS_A_THREAD;
	if (wait)
		shares = shares > 0 ? shares - 1 : 0;
	return (int)std::min<size_t>(std::max<size_t>(shares, wait ? 0 : 1), (size_t)threads - 1);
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

void DrawNoPixels(bool none) {
	noPixels.store(none, std::memory_order_relaxed);
}

bool DrawsNoPixels() {
	return noPixels.load(std::memory_order_relaxed);
}

int FrameThreads() {
	return drawAlone.load(std::memory_order_relaxed) ? 1 : DrawThreads();
}

uint64_t HelperRounds() {
	return helperRounds.load(std::memory_order_relaxed);
}

void SetFrameBudget(double seconds) {
	if (!(seconds > 0.0) || !std::isfinite(seconds))
		seconds = 0.0;
	std::lock_guard<std::mutex> hold(pace.mutex);
	if (seconds == pace.budget)
		return;
	// A new budget starts on one thread, and from a frame measured anew.
	pace.budget = seconds;
	pace.known = false;
	pace.streak = 0;
	budgeted.store(seconds > 0.0, std::memory_order_relaxed);
	drawAlone.store(seconds > 0.0, std::memory_order_relaxed);
}

double FrameBudget() {
	std::lock_guard<std::mutex> hold(pace.mutex);
	return pace.budget;
}

void SetFrameClock(FrameClock clock) {
	std::lock_guard<std::mutex> hold(pace.mutex);
	frameClock.store(clock, std::memory_order_relaxed);
	pace.known = false;
	pace.streak = 0;
}

void Batch::FramePresented() {
	std::lock_guard<std::mutex> hold(pace.mutex);
	if (pace.budget <= 0.0)
		return;
	FrameClock clock = frameClock.load(std::memory_order_relaxed);
	double now = clock ? clock() : ThreadSeconds() + (double)helperNanos.load(std::memory_order_relaxed) * 1e-9;
	// A frame is measured from the last present on the same thread: the
	// presenting thread's processor time is its own.
	pthread_t self = pthread_self();
	bool measured = pace.known && pthread_equal(self, pace.thread);
	double spent = now - pace.last;
	pace.known = true;
	pace.thread = self;
	pace.last = now;
	if (!measured)
		return;
	bool alone = drawAlone.load(std::memory_order_relaxed);
	bool change = alone ? spent > pace.budget * UP_SHARE : spent < pace.budget * DOWN_SHARE;
	if (!change) {
		pace.streak = 0;
		return;
	}
	if (++pace.streak >= (alone ? UP_FRAMES : DOWN_FRAMES)) {
		drawAlone.store(!alone, std::memory_order_relaxed);
		pace.streak = 0;
	}
}

Batch::Batch(ObjectLock& lock) : lock(lock) { }

Batch::~Batch() {
	ObjectLockHold hold(lock);
	Run();
	DrawAllHeld();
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

void Batch::Part::Rows(Op& op, float top, float bottom) {
	if (!(top == rowsTop && bottom == rowsBottom)) {
		const float y[2] = { top, bottom };
		if (!PrimitiveRows(y, 2, rowsFirst, rowsLast))
			AnyRow(rowsFirst, rowsLast);
		rowsTop = top;
		rowsBottom = bottom;
	}
	op.rowFirst = rowsFirst;
	op.rowLast = rowsLast;
}

void Batch::Recorder::Triangle(const Vertex& a, const Vertex& b, const Vertex& c) const {
	Op& op = part->Add(0);
	op.v[0] = a;
	op.v[1] = b;
	op.v[2] = c;
	// A corner's snapped height grows with its height: the rows reach from the
	// top corner's to the bottom one's.
	if (a.y == a.y && b.y == b.y && c.y == c.y)
		part->Rows(op, std::min({ a.y, b.y, c.y }), std::max({ a.y, b.y, c.y }));
	else
		AnyRow(op.rowFirst, op.rowLast);
}

void Batch::Recorder::Quad(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d) const {
	Op& op = part->Add(1);
	op.v[0] = a;
	op.v[1] = b;
	op.v[2] = c;
	op.v[3] = d;
	// A quad with a corner that is not a number may still draw one of its
	// triangles: it may reach every row.
	if (a.y == a.y && b.y == b.y && c.y == c.y && d.y == d.y)
		part->Rows(op, std::min({ a.y, b.y, c.y, d.y }), std::max({ a.y, b.y, c.y, d.y }));
	else
		AnyRow(op.rowFirst, op.rowLast);
}

void Batch::Recorder::Glyphs(const GlyphRect* glyphs, size_t count) const {
	for (size_t i = 0; i < count; i++) {
		const GlyphRect& g = glyphs[i];
		Op& op = part->Add(GLYPH);
		op.glyph = g;
		// The rows of the glyph's quad, whose corners lie on its top and bottom.
		if (g.y0 == g.y0 && g.y1 == g.y1)
			part->Rows(op, std::min(g.y0, g.y1), std::max(g.y0, g.y1));
		else
			AnyRow(op.rowFirst, op.rowLast);
	}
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

void Batch::Part::CloseLast() {
	Command& command = commands.back();
	command.endOp = (uint32_t)opCount;
	command.rowFirst = INT_MAX;
	command.rowLast = INT_MIN;
	for (uint32_t i = command.firstOp; i < command.endOp; i++) {
		command.rowFirst = std::min(command.rowFirst, ops[i].rowFirst);
		command.rowLast = std::max(command.rowLast, ops[i].rowLast);
	}
	if (command.firstOp == command.endOp)
		commands.pop_back();
}

void Batch::End() {
	Kept().CloseLast();
	Ended();
}

void Batch::Fill(IDirect3DSurface9* target, const RasterState& state, int x0, int y0, int x1, int y1, D3DCOLOR color) {
	if (DrawsNoPixels())
		return;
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
	Part& part = held ? keepings[current].Frame() : Kept();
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
	// A run of draws under the same pipeline states, as sprites are drawn, goes
	// on with one drawing: only the texture and the clip change between them.
	RasterState state;
	std::optional<Drawing> drawing;
	for (size_t k = 0; k < n; k++) {
		if (!list && k < from)
			continue;
		const Command& command = commands[list ? (*list)[k] : k];
		int clipX0 = std::max(command.state.clipX0, limit[0]);
		int clipY0 = std::max({ command.state.clipY0, y0, limit[1] });
		int clipX1 = std::min(command.state.clipX1, limit[2]);
		int clipY1 = std::min({ command.state.clipY1, y1, limit[3] });
		if (clipY0 >= clipY1 || clipX0 >= clipX1)
			continue;
		if (command.fill) {
			RasterState fill = command.state;
			fill.clipX0 = clipX0;
			fill.clipY0 = clipY0;
			fill.clipX1 = clipX1;
			fill.clipY1 = clipY1;
			FillRect(fill, command.rect[0], command.rect[1], command.rect[2], command.rect[3], command.color);
			continue;
		}
		state = command.state;
		state.clipX0 = clipX0;
		state.clipY0 = clipY0;
		state.clipX1 = clipX1;
		state.clipY1 = clipY1;
		if (command.state.texture)
			state.texture = &command.texture;
		if (!drawing || !drawing->Under(state))
			drawing.emplace(state);
		// Glyphs are handed over a few at a time, in order with the rest.
		GlyphRect glyphs[8];
		size_t held = 0;
		for (uint32_t i = command.firstOp; i < command.endOp; i++) {
			const Op& op = ops[i];
			// A primitive wholly above or below the clip (the band's rows, the
			// rectangle of a frame drawn anew) draws nothing.
			if (op.rowLast < clipY0 || op.rowFirst >= clipY1)
				continue;
			if (op.kind == GLYPH) {
				glyphs[held++] = op.glyph;
				if (held == sizeof(glyphs) / sizeof(glyphs[0])) {
					drawing->Glyphs(glyphs, held);
					held = 0;
				}
				continue;
			}
			if (held != 0) {
				drawing->Glyphs(glyphs, held);
				held = 0;
			}
			switch (op.kind) {
				case 0: drawing->Triangle(op.v[0], op.v[1], op.v[2]); break;
				case 1: drawing->Quad(op.v[0], op.v[1], op.v[2], op.v[3]); break;
				default: drawing->Point(op.v[0], op.size); break;
			}
		}
		if (held != 0)
			drawing->Glyphs(glyphs, held);
	}
}

void Batch::Part::Band(int b) const {
	Draw(&bands[b], bandStart[b], bandStart[b + 1]);
}

void Batch::Part::ChooseBands(int count) {
	// crossings[r]: the primitives that reach both row r - 1 and row r. A band
	// that starts at r has each of them worked out again (its snapping, its
	// spans, its texels' place), as the band before it did.
	crossings.assign((size_t)height + 1, 0);
	for (size_t k = from; k < commands.size(); k++) {
		const Command& command = commands[k];
		for (uint32_t i = command.firstOp; i < command.endOp; i++) {
			int first = std::max(0, ops[i].rowFirst), last = std::min(height - 1, ops[i].rowLast);
			if (first < last) {
				crossings[first + 1]++;
				crossings[last + 1]--;
			}
		}
	}
	for (int r = 1; r <= height; r++)
		crossings[r] += crossings[r - 1];
	// Each band's first row is the row near its even share that the fewest cross,
	// the nearest of those: sprites and map tiles stand on a grid of rows.
	bandStart.resize((size_t)count + 1);
	bandStart[0] = 0;
	bandStart[count] = height;
	int shift = std::min(MOST_BAND_SHIFT, height / count / 3);
	for (int b = 1; b < count; b++) {
		int even = (int)((int64_t)height * b / count);
		int best = even;
		for (int r = std::max(even - shift, bandStart[b - 1] + 1); r <= even + shift; r++)
			if (crossings[r] < crossings[best] || (crossings[r] == crossings[best] && std::abs(r - even) < std::abs(best - even)))
				best = r;
		bandStart[b] = best;
	}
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
	int threads = FrameThreads();
	// A small cut of the target is drawn on the calling thread.
	int64_t cutWidth = (int64_t)std::min<int>(part.limit[2], (int)Access::SurfaceWidth(part.target)) - std::max(part.limit[0], 0);
	int64_t cutHeight = (int64_t)std::min(part.limit[3], part.height) - std::max(part.limit[1], 0);
	bool small = cutWidth * cutHeight * 8 < (int64_t)Access::SurfaceWidth(part.target) * part.height;
	int helpers = Helpers(part.opCount + part.fillWork, threads, wait);
	int count = std::min((helpers + 1) * BANDS_PER_THREAD, part.height / MIN_BAND_ROWS);
	if (helpers < 1 || count < 2 || small) {
		part.Draw(nullptr, 0, part.height);
		return false;
	}
	part.bandCount = count;
	if ((int)part.bands.size() < count)
		part.bands.resize(count);
	for (int b = 0; b < count; b++)
		part.bands[b].clear();
	part.ChooseBands(count);
	// Row r lies in the last band that starts at r or before.
	const int* starts = part.bandStart.data();
	auto bandOf = [&](int row) { return (int)(std::upper_bound(starts + 1, starts + count, row) - (starts + 1)); };
	for (size_t k = part.from; k < part.commands.size(); k++) {
		const Command& command = part.commands[k];
		int first = std::max({ 0, command.rowFirst, part.limit[1] });
		int last = std::min({ part.height - 1, command.rowLast, part.limit[3] - 1 });
		if (first > last)
			continue;
		int b1 = bandOf(last);
		for (int b = bandOf(first); b <= b1; b++)
			part.bands[b].push_back((uint32_t)k);
	}
	part.round = Workers::Shared().Start(count, helpers, wait, [](void* data, int b) {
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

bool Batch::FrameReads(int kind, IDirect3DSurface9* surface) const {
	const Keeping& keep = keepings[kind];
	return keep.frameDrawn < keep.Frame().commands.size() &&
		(surface == keep.held || (surface->heldBy == this && surface->heldSerial[kind] == keep.frameSerial));
}

bool Batch::FrameReads(IDirect3DSurface9* surface) const {
	return FrameReads(BACK_BUFFER, surface) || FrameReads(TEXTURE, surface);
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
	size_t still = 0;
	for (IDirect3DSurface9* surface : heldMarked) {
		// The frame of the other kind may still read it.
		if (FrameReads(surface)) {
			heldMarked[still++] = surface;
			continue;
		}
		Batch* self = this;
		surface->pending.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
	}
	heldMarked.resize(still);
}

void Batch::Run() {
	// Nothing kept, nothing being drawn and no surface marked, as every draw
	// finds it with one drawing thread: there is nothing to do.
	if (marked.empty() && parts[0].commands.empty() && parts[1].commands.empty() && !parts[0].round && !parts[1].round)
		return;
	Drain();
	Unmark();
}

void Batch::Flush() {
	ObjectLockHold hold(lock);
	Run();
	DrawAllHeld();
}

void Batch::Settle(IDirect3DSurface9* surface) {
	if (Batch* batch = surface->pending.load(std::memory_order_acquire))
		batch->Flush();
}

}
