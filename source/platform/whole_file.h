#ifndef __PLATFORM_WHOLE_FILE_H_
#define __PLATFORM_WHOLE_FILE_H_

#include <cstddef>
#include <string>

// Writes size bytes as the file at path, replacing what stood there. The bytes go to
// a new file beside it that takes the name only once all of them are written: a
// reader of path finds the old file or the whole new one, never a part, and a
// failure leaves path as it was and nothing beside it. False on any failure.
bool WriteWholeFile(const std::string& path, const void* data, size_t size);

#endif
