/*
 * Builds the file under a temporary sibling name and renames it over the target as the last step,
 * so a failure after the open leaves just that sibling to remove.
 */
#include "platform/whole_file.h"

#include <atomic>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

bool WriteWholeFile(const std::string& path, const void* data, size_t size) {
	if (path.empty() || (!data && size > 0))
		return false;
	static std::atomic<unsigned int> written(0);
	std::string part = path + ".part" + std::to_string((long)getpid()) + "_" + std::to_string(written++);
	int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
	if (fd < 0)
		return false;
	FILE* file = fdopen(fd, "wb");
	if (!file) {
		close(fd);
		remove(part.c_str());
		return false;
	}
	bool ok = size == 0 || fwrite(data, 1, size, file) == size;
	// Closing flushes what stdio still buffers, so a full disk may show only here.
	if (fclose(file) != 0)
		ok = false;
	if (ok && rename(part.c_str(), path.c_str()) != 0)
		ok = false;
	if (!ok)
		remove(part.c_str());
	return ok;
}
