/*
 * Wraps the LZMA SDK's one-call encoder and decoder for callers that pass plain buffers. Both
 * directions check their arguments, share one allocator built on malloc and free, and return SDK
 * result codes.
 */
#include "lzmalib.h"

#include <stdlib.h>

#include "LzmaDec.h"
#include "LzmaEnc.h"

static void* LzmaLibAlloc(void* p, size_t size) {
	(void)p;
	return size == 0 ? NULL : malloc(size);
}

static void LzmaLibFree(void* p, void* address) {
	(void)p;
	free(address);
}

static ISzAlloc lzmaLibAllocator = { LzmaLibAlloc, LzmaLibFree };

int LzmaCompress(unsigned char* dest, size_t* destLen, const unsigned char* src, size_t srcLen,
	unsigned char* outProps, size_t* outPropsSize,
	int level, unsigned dictSize, int lc, int lp, int pb, int fb, int numThreads) {
	// A null src passes only with srcLen 0, and outProps needs room for the 5 properties bytes.
	if (!dest || !destLen || (!src && srcLen > 0) || !outProps || !outPropsSize || *outPropsSize < LZMA_PROPS_SIZE)
		return SZ_ERROR_PARAM;

	CLzmaEncProps props;
	LzmaEncProps_Init(&props);
	props.level = level;
	props.dictSize = dictSize;
	props.lc = lc;
	props.lp = lp;
	props.pb = pb;
	props.fb = fb;
	props.numThreads = numThreads;

	*outPropsSize = LZMA_PROPS_SIZE;
	// The 0 asks for no end mark, so the caller has to keep the unpacked length itself.
	return LzmaEncode(dest, destLen, src, srcLen, &props, outProps, outPropsSize, 0,
		NULL, &lzmaLibAllocator, &lzmaLibAllocator);
}

int LzmaUncompress(unsigned char* dest, size_t* destLen, const unsigned char* src, size_t* srcLen,
	const unsigned char* props, size_t propsSize) {
	if (!destLen || !srcLen || !props || propsSize < LZMA_PROPS_SIZE || (!dest && *destLen > 0) || (!src && *srcLen > 0))
		return SZ_ERROR_PARAM;

	ELzmaStatus status;
	// LZMA_FINISH_ANY lets decoding stop at a full dest with stream left over.
	SRes res = LzmaDecode(dest, destLen, src, srcLen, props, (unsigned)propsSize, LZMA_FINISH_ANY, &status, &lzmaLibAllocator);
	// The stream ended before the output was full: the input was cut short.
	if (res == SZ_OK && status == LZMA_STATUS_NEEDS_MORE_INPUT)
		return SZ_ERROR_INPUT_EOF;
	return res;
}
