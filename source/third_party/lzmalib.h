#ifndef __LZMALIB_H_
#define __LZMALIB_H_

// The one-call interface over the LZMA encoder and decoder sources.
// This header stays free of the SDK's own headers: their Bool clashes with X11's.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Number of properties bytes in front of every stream.
#define LZMALIB_PROPS_SIZE 5

// Results: 0 on success, otherwise the SDK's error code.
#define LZMALIB_OK 0
#define LZMALIB_ERROR_DATA 1
#define LZMALIB_ERROR_MEM 2
#define LZMALIB_ERROR_UNSUPPORTED 4
#define LZMALIB_ERROR_PARAM 5
#define LZMALIB_ERROR_INPUT_EOF 6
#define LZMALIB_ERROR_OUTPUT_EOF 7

// The library's default encoder settings.
#define LZMALIB_DEFAULT_LEVEL 5
#define LZMALIB_DEFAULT_DICT_SIZE (1u << 24)
#define LZMALIB_DEFAULT_LC 3
#define LZMALIB_DEFAULT_LP 0
#define LZMALIB_DEFAULT_PB 2
#define LZMALIB_DEFAULT_FB 32
#define LZMALIB_DEFAULT_THREADS 2

// Compresses srcLen bytes into dest (room for *destLen bytes; on return the stream length)
// and writes the properties into outProps (*outPropsSize must be LZMALIB_PROPS_SIZE).
int LzmaCompress(unsigned char* dest, size_t* destLen, const unsigned char* src, size_t srcLen,
	unsigned char* outProps, size_t* outPropsSize,
	int level, unsigned dictSize, int lc, int lp, int pb, int fb, int numThreads);

// Decompresses at most *srcLen stream bytes into dest (room for *destLen bytes).
// On return *destLen holds the bytes produced and *srcLen the bytes consumed.
int LzmaUncompress(unsigned char* dest, size_t* destLen, const unsigned char* src, size_t* srcLen,
	const unsigned char* props, size_t propsSize);

#ifdef __cplusplus
}
#endif

#endif
