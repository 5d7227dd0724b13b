#ifndef __FILEMANAGER_H_
#define __FILEMANAGER_H_

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/const.h"

// Where the bytes of one file of the tree are: a loose file, or an entry of a pack.
class FileInfo {
public:
	int32_t fileSize;
	int32_t fileSizeCompressed;
	std::string pakFile;
	int32_t pakHandler;
	uint64_t pakKey;

	FileInfo();
	FileInfo(int32_t fileSize, int32_t fileSizeCompressed);
	FileInfo(std::string pakFile, int32_t fileSize, int32_t fileSizeCompressed, int32_t pakHandler, uint64_t pakKey);
};

typedef std::map<std::string, FileInfo> FilesTree;

class FileManager {
private:
	FilesTree files;
	MUTEX lockFiles;

public:
	static FileManager* fileManager;

	// Content size above which a pack entry is refused before anything is allocated.
	static const int32_t maxPAKEntrySize = 256 * 1024 * 1024;
	// How many bytes one byte of a compressed stream can give at most. The encoder's best,
	// a long run of one byte, gives about 7,100; a size claimed beyond this many times
	// the stream is refused before anything is allocated for it.
	static const uint32_t maxCompressionRatio = 8192;

	// Whether a compressed entry of storedSize bytes (properties, stream and size) can
	// decode to size bytes.
	static bool CompressedCanHold(uint64_t storedSize, uint64_t size);

	FileManager();
	~FileManager();

	FileManager(const FileManager&) = delete;
	FileManager& operator=(const FileManager&) = delete;

	void MakeFilesTree(std::string directory);
	void MakeFilesTreeFromPAK(std::string path, std::string directory);
	void AddToTree(std::string fileName);

	// The whole content in a new buffer (plain array, owned by the caller), or NULL.
	// The size of that very buffer goes to *size: asking GetFileSize afterwards can
	// see a file that changed in between.
	unsigned char* GetFileData(std::string fileName, int32_t* size = NULL);
	int32_t GetFileSize(std::string fileName);
	FILE* OpenFile(std::string fileName);
	FileInfo GetFileInfo(std::string fileName);

	static std::string FixFileName(std::string fileName);

	// Builds a pack of every file below directory; key 0 compresses, any other scrambles.
	bool CompilePAK(std::string directory, std::string pakFileName, uint64_t key);
	// Writes every entry of a pack below directory and enters each written file in the tree.
	bool ExtractPAK(std::string pakFileName, std::string directory);

	static void Encode(unsigned char* data, size_t size, uint64_t key);
	static void Decode(unsigned char* data, size_t size, uint64_t key);
	static bool Compress(std::vector<unsigned char>& outBuf, const unsigned char* inBuf, size_t inSize);
	static bool Uncompress(std::vector<unsigned char>& outBuf, const unsigned char* inBuf, size_t inSize);
};

// Gathers every file below startDir into tree, named "./" + its path below startDir;
// handler is a running byte count. False when a folder cannot be read.
bool MakeFilesTreeForPAK(std::string startDir, std::string nextDir, FilesTree& tree, int64_t& handler);

#endif
