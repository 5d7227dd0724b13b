/* The soak's probe of the sanitizer's figures inside the client (tools/soak.sh loads it
 * with LD_PRELOAD into the sanitizer build only; the client's own code knows nothing of
 * it). A thread of its own waits for the file named by VELMORA_SOAK_PROBE with ".ask"
 * added; when the soak creates that file, the probe writes one line to the named file
 * (through a temporary file and a rename, so that the soak never reads half a line) and
 * removes the request:
 *   live L heap H
 * in bytes: L the client's live heap (allocated and not yet freed), H what the
 * sanitizer's allocator has mapped for it, the quarantine and its free chunks. It also
 * has the sanitizer print its accumulated statistics (among them the stack depot's count
 * of stacks) on the client's standard error, and, while a file of the name with ".profile"
 * added is there, the live heap by the stack of each allocation, every stack. The
 * sanitizer's functions are looked up at run time: in a build without the sanitizers the
 * probe answers with the C library allocator's figures (mallinfo2) instead. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef size_t (*Figure)(void);
typedef void (*Print)(void);
typedef void (*Profile)(size_t, size_t);

static char answer[4096];
static char request[4200];
static char temporary[4200];
static char profile[4200];

static size_t Read(const char* name) {
	Figure figure = (Figure)dlsym(RTLD_DEFAULT, name);
	return figure ? figure() : 0;
}

/* The same two figures of the C library's allocator, in a build without the sanitizers:
 * the bytes in use, and what it holds of the system (its arenas and its mapped blocks). */
static void Figures(size_t* live, size_t* heap) {
	if (dlsym(RTLD_DEFAULT, "__sanitizer_get_current_allocated_bytes")) {
		*live = Read("__sanitizer_get_current_allocated_bytes");
		*heap = Read("__sanitizer_get_heap_size");
		return;
	}
	struct mallinfo2 info = mallinfo2();
	*live = info.uordblks + info.hblkhd;
	*heap = info.arena + info.hblkhd;
}

static void* Watch(void* unused) {
	(void)unused;
	Print print = (Print)dlsym(RTLD_DEFAULT, "__asan_print_accumulated_stats");
	Profile memory = (Profile)dlsym(RTLD_DEFAULT, "__sanitizer_print_memory_profile");
	for (;;) {
		usleep(200 * 1000);
		if (access(request, F_OK) != 0)
			continue;
		if (memory && access(profile, F_OK) == 0)
			memory(100, 100000);
		FILE* out = fopen(temporary, "w");
		if (out) {
			size_t live, heap;
			Figures(&live, &heap);
			fprintf(out, "live %zu heap %zu\n", live, heap);
			fclose(out);
			rename(temporary, answer);
		}
		if (print)
			print();
		unlink(request);
	}
	return NULL;
}

__attribute__((constructor)) static void Start(void) {
	const char* path = getenv("VELMORA_SOAK_PROBE");
	if (!path || !*path || strlen(path) >= sizeof answer)
		return;
	/* Programs the client starts (a shell, a browser) inherit the environment: only the
	 * first process that loads the probe answers. */
	unsetenv("LD_PRELOAD");
	strcpy(answer, path);
	snprintf(request, sizeof request, "%s.ask", path);
	snprintf(temporary, sizeof temporary, "%s.tmp", path);
	snprintf(profile, sizeof profile, "%s.profile", path);
	pthread_t thread;
	pthread_attr_t attributes;
	pthread_attr_init(&attributes);
	pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
	pthread_create(&thread, &attributes, Watch, NULL);
	pthread_attr_destroy(&attributes);
}
