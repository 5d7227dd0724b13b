#ifndef __TESTS_SUPPORT_PICTURE_H_
#define __TESTS_SUPPORT_PICTURE_H_

// Pictures for tests: PNG images made in memory, and whole frames compared with
// reference pictures kept under tests/data.

#include <cstdint>
#include <string>
#include <vector>

#include <gd.h>

namespace picture {

// The image as PNG bytes (empty when it cannot be encoded); the image is kept.
std::vector<uint8_t> EncodePNG(gdImagePtr image);
// A black true-colour PNG of the size.
std::vector<uint8_t> BlackPNG(int w, int h);

// rgb holds w * h pixels of three bytes, row by row from the top.
bool ReadPNG(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgb);
bool WritePNG(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb);

// With VELMORA_UPDATE_REFERENCES set the tests write their pictures as the new
// references instead of comparing them.
bool UpdatingReferences();
// The reference must be readable, of the same size, and no channel may be off by
// more than 3. Call it under ASSERT_NO_FATAL_FAILURE.
void ExpectMatchesReference(const std::string& reference, int w, int h, const std::vector<uint8_t>& rgb);

}

#endif
