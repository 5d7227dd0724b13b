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
 * of stacks) on the client's standard error. The sanitizer's functions are
 * looked up at run time, so a build without the sanitizers loads the probe as well and
 * the probe stays silent there. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef size_t (*Figure)(void);
typedef void (*Print)(void);

static char answer[4096];
static char request[4200];
static char temporary[4200];

static size_t Read(const char* name) {
	Figure figure = (Figure)dlsym(RTLD_DEFAULT, name);
	return figure ? figure() : 0;
}

static void* Watch(void* unused) {
	(void)unused;
	Print print = (Print)dlsym(RTLD_DEFAULT, "__asan_print_accumulated_stats");
	for (;;) {
		usleep(200 * 1000);
		if (access(request, F_OK) != 0)
			continue;
		FILE* out = fopen(temporary, "w");
		if (out) {
			fprintf(out, "live %zu heap %zu\n", Read("__sanitizer_get_current_allocated_bytes"),
			        Read("__sanitizer_get_heap_size"));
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
	if (!path || !*path || strlen(path) >= sizeof answer || !dlsym(RTLD_DEFAULT, "__sanitizer_get_current_allocated_bytes"))
		return;
	/* Programs the client starts (a shell, a browser) inherit the environment: only the
	 * first process that loads the probe answers. */
	unsetenv("LD_PRELOAD");
	strcpy(answer, path);
	snprintf(request, sizeof request, "%s.ask", path);
	snprintf(temporary, sizeof temporary, "%s.tmp", path);
	pthread_t thread;
	pthread_attr_t attributes;
	pthread_attr_init(&attributes);
	pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
	pthread_create(&thread, &attributes, Watch, NULL);
	pthread_attr_destroy(&attributes);
}
