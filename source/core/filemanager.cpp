/*
 * Keeps one index of readable files, mapping names that start with "./" either to loose files on
 * disk or to entries inside pack files, and reads, builds and unpacks those packs. A scan fills
 * the index; later lookups bring the name into the same form, find its record and take the pack
 * path when the record names a pack, the disk path otherwise. Pack tables are checked in full
 * before a record reaches the index, and entry bytes are decoded when asked for. The pack's key
 * picks the storage form: zero means LZMA streams, another value means an XOR pass plus byte
 * exchanges. One recursive lock guards the index, because its methods call each other and
 * themselves while holding it.
 */
#include "core/filemanager.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "core/le_read.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/tools.h"
#include "third_party/lzmalib.h"

// The exchange distance is 1 + size % modulus, so it runs from 1 up to the modulus. With 5 it is 1
// to 5, and index g + distance stays within g to g + 7. Exchanges of different groups then never
// overlap, which lets Decode undo them by repeating them. The lower bound keeps the remainder from
// dividing by zero.
static_assert(PAK_SWAP_MODULUS >= 1 && PAK_SWAP_MODULUS < 8, "the exchange distance must stay inside a group of eight");

FileManager* FileManager::fileManager = NULL;

// An empty pakFile is what marks a record as a loose file, so the constructors that leave it empty
// describe files on disk.
FileInfo::FileInfo() : fileSize(0), fileSizeCompressed(0), pakHandler(0), pakKey(0) { }

FileInfo::FileInfo(int32_t fileSize, int32_t fileSizeCompressed)
	: fileSize(fileSize), fileSizeCompressed(fileSizeCompressed), pakHandler(0), pakKey(0) { }

// For a scrambled pack fileSizeCompressed is 0, since its entries are stored at their full size; a
// pakKey of 0 says that the entry is compressed.
FileInfo::FileInfo(std::string pakFile, int32_t fileSize, int32_t fileSizeCompressed, int32_t pakHandler, uint64_t pakKey)
	: fileSize(fileSize), fileSizeCompressed(fileSizeCompressed), pakFile(pakFile), pakHandler(pakHandler), pakKey(pakKey) { }

namespace {

// Bytes a compressed entry carries besides its stream: the properties in front, the size behind.
const size_t compressedOverhead = LZMALIB_PROPS_SIZE + 4;

// The result of fclose is dropped here, so this suits files opened for reading. The writers below
// close their files by hand, because a failed close can mean lost data.
struct FileCloser {
	void operator()(FILE* file) const { if (file) fclose(file); }
};
typedef std::unique_ptr<FILE, FileCloser> FilePtr;

// The names of a folder without "." and "..", in byte order; false when it cannot be opened.
bool ListDirectory(const std::string& directory, std::vector<std::string>& names) {
	bool listed = ForEachEntry(directory, [&names](const std::string& name, unsigned char) { names.push_back(name); });
	if (!listed)
		return false;
	// The order decides which pack wins: when two packs of one folder hold the same name, the one
	// mounted later replaces the earlier record, so a.pak gives way to b.pak whatever order the
	// file system lists them in.
	std::sort(names.begin(), names.end());
	return true;
}

// PATH_FILE covers whatever exists and is no folder, including devices and links whose target is
// gone; GetDiskFileSize sorts those out by returning -1.
enum PathKind {
	PATH_NONE,
	PATH_FILE,
	PATH_DIRECTORY,
	PATH_LINKED_DIRECTORY,
};

// A symbolic link to a folder is told apart, so that walks do not follow it into a loop
// or out of the tree.
PathKind GetPathKind(const std::string& path) {
	struct stat st;
	// lstat describes the link itself, while the stat below follows it. With stat alone a linked
	// folder would look like a real one and be walked.
	if (lstat(path.c_str(), &st) != 0)
		return PATH_NONE;
	if (S_ISDIR(st.st_mode))
		return PATH_DIRECTORY;
	if (S_ISLNK(st.st_mode)) {
		if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
			return PATH_LINKED_DIRECTORY;
	}
	return PATH_FILE;
}

// The size of a regular file on disk; -1 when it cannot be opened or is no regular file.
int64_t GetDiskFileSize(const std::string& path) {
	struct stat st;
	if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
		return -1;
	return (int64_t)st.st_size;
}

// Records hold signed 32-bit sizes: the -1 of an unreadable file becomes 0, and a file of 3 GiB is
// recorded as 2147483647.
int32_t ClampSize(int64_t size) {
	if (size < 0)
		return 0;
	return size > INT32_MAX ? INT32_MAX : (int32_t)size;
}

// Writes the lowest byte first and drops what lies above the given width: 0x1234 in 2 bytes gives
// 34 12.
void AppendLE(std::vector<unsigned char>& out, uint64_t value, int bytes) {
	for (int i = 0; i < bytes; i++)
		out.push_back((unsigned char)(value >> (8 * i)));
}

// A size of zero succeeds without touching the buffer, which may be null when it comes from an
// empty vector.
bool ReadExact(FILE* file, void* buffer, size_t size) {
	return size == 0 || fread(buffer, 1, size, file) == size;
}

bool WriteExact(FILE* file, const void* buffer, size_t size) {
	return size == 0 || fwrite(buffer, 1, size, file) == size;
}

// The header of a pack, checked against the real size of the file: every record must lie
// inside the table and every entry's bytes inside the data.
struct PAKHeader {
	// The real key, with the mask already removed; 0 means that the entries are compressed.
	uint64_t key;
	// Counts from the start of the file to the first data byte, including the four bytes of the
	// size field itself.
	uint32_t headerSize;
	// By name, with pakHandler the absolute offset of the stored bytes.
	FilesTree entries;
};

// Reads a pack's layout in order: 8 bytes of masked key, 4 of entry count, the records, 4 of
// header size, then the data. A scrambled pack with the single entry "./a.txt" has a header of 12
// + 10 + 7 + 4 = 33 bytes, so an entry at offset 0 gets pakHandler 33. On failure the entries of
// the caller's header stay untouched, though its key and size may already be set.
bool ReadPAKHeader(FILE* file, const std::string& path, PAKHeader& header, const std::string& function) {
	std::string damaged = "Damaged pack \"" + path + "\": ";

	struct stat st;
	if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
		Logger::AddLog(function, damaged + "not a regular file", LOG_WARNING);
		return false;
	}
	// Entry positions are kept as signed 32-bit offsets.
	if (st.st_size > INT32_MAX) {
		Logger::AddLog(function, damaged + "larger than 2 GiB", LOG_WARNING);
		return false;
	}
	uint64_t fileSize = (uint64_t)st.st_size;

	unsigned char fixed[12];
	// The smallest pack is an empty one: 12 fixed bytes and the 4 of the header size. The test
	// also keeps fileSize - 16 below from wrapping around.
	if (fileSize < 16 || !ReadExact(file, fixed, sizeof(fixed))) {
		Logger::AddLog(function, damaged + "shorter than a header", LOG_WARNING);
		return false;
	}

	uint64_t keyField = 0;
	for (int i = 0; i < 8; i++)
		keyField |= (uint64_t)fixed[i] << (8 * i);
	header.key = keyField ^ (uint64_t)PAK_KEY_MASK;
	uint32_t count = ReadLE32(fixed + 8);

	bool compressed = (header.key == 0);
	// A record is offset, size, stored size (compressed packs only) and a 2-byte name length. The
	// count is tested before the loop: a scrambled pack of 100 bytes leaves 84 for records of at
	// least 13, so 6 entries pass and 7 (91 bytes) are refused.
	size_t fixedRecord = compressed ? 14 : 10;
	// Each record holds at least its fixed fields and a name "./" plus one character.
	if ((uint64_t)count * (fixedRecord + 3) > fileSize - 16) {
		Logger::AddLog(function, damaged + "entry count " + std::to_string(count) + " does not fit the file", LOG_WARNING);
		return false;
	}

	uint64_t position = 12;
	FilesTree entries;
	for (uint32_t i = 0; i < count; i++) {
		unsigned char record[14];
		// The extra 4 bytes hold back room for the header size field that must follow the last
		// record.
		if (position + fixedRecord + 4 > fileSize || !ReadExact(file, record, fixedRecord)) {
			Logger::AddLog(function, damaged + "entry table cut short", LOG_WARNING);
			return false;
		}
		position += fixedRecord;

		uint32_t offset = ReadLE32(record);
		uint32_t size = ReadLE32(record + 4);
		uint32_t storedSize = compressed ? ReadLE32(record + 8) : size;
		const unsigned char* lengthField = record + (compressed ? 12 : 8);
		uint32_t nameLength = ReadLE16(lengthField);

		if (position + nameLength + 4 > fileSize) {
			Logger::AddLog(function, damaged + "entry name past the table", LOG_WARNING);
			return false;
		}
		std::string name(nameLength, '\0');
		if (!ReadExact(file, &name[0], nameLength)) {
			Logger::AddLog(function, damaged + "entry table cut short", LOG_WARNING);
			return false;
		}
		position += nameLength;

		// A zero byte inside the name would end it early wherever it is passed on as a C string,
		// so the name checked and the name opened would differ.
		if (nameLength < 3 || name.compare(0, 2, "./") != 0 || name.find('\0') != std::string::npos) {
			Logger::AddLog(function, damaged + "bad entry name", LOG_WARNING);
			return false;
		}
		// The claimed size later becomes an allocation in ReadPAKEntry, so it is limited while the
		// table is read.
		if (size > (uint32_t)FileManager::maxPAKEntrySize) {
			Logger::AddLog(function, damaged + "entry \"" + name + "\" claims " + std::to_string(size) + " bytes", LOG_WARNING);
			return false;
		}
		if (compressed && storedSize < compressedOverhead) {
			Logger::AddLog(function, damaged + "entry \"" + name + "\" too short to be compressed", LOG_WARNING);
			return false;
		}
		if (compressed && !FileManager::CompressedCanHold(storedSize, size)) {
			Logger::AddLog(function, damaged + "entry \"" + name + "\" claims " + std::to_string(size) + " bytes from " +
				std::to_string(storedSize) + " stored", LOG_WARNING);
			return false;
		}

		// The data's start is not known yet, so this is a coarse test, but it must come before the
		// casts below: both values are now at most the file size, which fits a signed 32-bit
		// number. A name that occurs twice keeps its last record.
		if ((uint64_t)offset + storedSize > fileSize) {
			Logger::AddLog(function, damaged + "entry \"" + name + "\" lies past the end", LOG_WARNING);
			return false;
		}
		// The offset counts from the data's start until the header size is known.
		entries[name] = FileInfo(path, (int32_t)size, compressed ? (int32_t)storedSize : 0, (int32_t)offset, header.key);
	}

	unsigned char sizeField[4];
	if (!ReadExact(file, sizeField, 4)) {
		Logger::AddLog(function, damaged + "header size missing", LOG_WARNING);
		return false;
	}
	position += 4;
	header.headerSize = ReadLE32(sizeField);
	// The stored size must equal the bytes really walked, otherwise the offsets would count from a
	// different place than the table's end.
	if (header.headerSize != position) {
		Logger::AddLog(function, damaged + "header size " + std::to_string(header.headerSize) + " does not match its table", LOG_WARNING);
		return false;
	}

	uint64_t dataSize = fileSize - position;
	for (FilesTree::iterator it = entries.begin(); it != entries.end(); ++it) {
		uint64_t offset = (uint32_t)it->second.pakHandler;
		uint64_t stored = compressed ? (uint64_t)(uint32_t)it->second.fileSizeCompressed : (uint64_t)(uint32_t)it->second.fileSize;
		// The exact test, now against the data alone. It also guarantees that position + offset
		// fits the signed field it is stored in.
		if (offset + stored > dataSize) {
			Logger::AddLog(function, damaged + "entry \"" + it->first + "\" lies past the end", LOG_WARNING);
			return false;
		}
		it->second.pakHandler = (int32_t)(position + offset);
	}

	header.entries.swap(entries);
	return true;
}

// Decompresses a stored entry into exactly outSize bytes; false unless it yields exactly that.
bool UncompressInto(unsigned char* out, size_t outSize, const unsigned char* in, size_t inSize) {
	// Must come first, as the next line reads the four bytes at the end of the input and the
	// stream length is found by subtraction.
	if (inSize < compressedOverhead)
		return false;
	if (ReadLE32(in + inSize - 4) != outSize)
		return false;

	// Both lengths go in as the room available and come back as the bytes used, so destLen is
	// compared again after the call.
	size_t destLen = outSize;
	size_t srcLen = inSize - compressedOverhead;
	int result = LzmaUncompress(out, &destLen, in + LZMALIB_PROPS_SIZE, &srcLen, in, LZMALIB_PROPS_SIZE);
	return result == LZMALIB_OK && destLen == outSize;
}

// Reads one pack entry from an open pack into a new buffer (plain array); NULL with a
// warning when the stored bytes cannot be read or do not decode to the recorded size.
unsigned char* ReadPAKEntry(FILE* pak, const std::string& name, const FileInfo& info, const std::string& function) {
	// Sizes turn into allocations and the offset into a seek here, so the record is tested again,
	// negative values first, before the casts to unsigned types.
	if (info.fileSize < 0 || info.fileSize > FileManager::maxPAKEntrySize || info.pakHandler < 0) {
		Logger::AddLog(function, "Refused pack entry \"" + name + "\": bad record", LOG_WARNING);
		return NULL;
	}
	if (fseek(pak, info.pakHandler, SEEK_SET) != 0) {
		Logger::AddLog(function, "Cannot seek to pack entry \"" + name + "\" in \"" + info.pakFile + "\"", LOG_WARNING);
		return NULL;
	}

	size_t size = (size_t)info.fileSize;
	if (info.pakKey == 0) {
		// The signed comparison has to precede the cast: a negative stored size would turn into a
		// huge unsigned one and pass the ratio test.
		if (info.fileSizeCompressed < (int32_t)compressedOverhead ||
			!FileManager::CompressedCanHold((uint64_t)info.fileSizeCompressed, size)) {
			Logger::AddLog(function, "Refused pack entry \"" + name + "\": bad record", LOG_WARNING);
			return NULL;
		}
		std::vector<unsigned char> stored((size_t)info.fileSizeCompressed);
		if (!ReadExact(pak, stored.data(), stored.size())) {
			Logger::AddLog(function, "Pack entry \"" + name + "\" cut short in \"" + info.pakFile + "\"", LOG_WARNING);
			return NULL;
		}
		unsigned char* data = new unsigned char[size];
		if (!UncompressInto(data, size, stored.data(), stored.size())) {
			delete[] data;
			Logger::AddLog(function, "Pack entry \"" + name + "\" in \"" + info.pakFile + "\" does not decompress", LOG_WARNING);
			return NULL;
		}
		return data;
	}

	// An entry of zero bytes still gives a non-null array, so callers can tell an empty file from
	// a failed read.
	unsigned char* data = new unsigned char[size];
	if (!ReadExact(pak, data, size)) {
		delete[] data;
		Logger::AddLog(function, "Pack entry \"" + name + "\" cut short in \"" + info.pakFile + "\"", LOG_WARNING);
		return NULL;
	}
	FileManager::Decode(data, size, info.pakKey);
	return data;
}

// Packs come from servers: an entry names a file inside the folder that holds the
// pack, whether it is mounted there or extracted into it.
bool IsSafeEntryName(const std::string& name) {
	// The prefix test also matters to the callers, who cut the first two characters off with
	// substr(2) before joining the name to a folder.
	return name.compare(0, 2, "./") == 0 && Paths::IsRelative(name) && !Paths::Normal(name).empty();
}

// Creates every folder along a file's path, each inside the one made before it: made by the
// whole path each time, a pack entry named by thousands of folders cost the square of its
// depth. No folder is made past the longest path the system takes, as the path alone would.
void CreateParentDirectories(const std::string& filePath) {
	// For "a/b/c.txt" this makes "a", then "b" inside it, and stops because no slash follows
	// "c.txt". Nothing is returned: a folder that could not be made shows when the caller fails to
	// open its file.
	int dir = AT_FDCWD;
	size_t start = 0;
	if (!filePath.empty() && filePath[0] == '/') {
		dir = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
		start = 1;
	}
	size_t slash;
	while (dir != -1 && (slash = filePath.find('/', start)) != std::string::npos && slash < PATH_MAX) {
		std::string step = filePath.substr(start, slash - start);
		start = slash + 1;
		if (step.empty())
			continue;
		// The result is ignored because the folder usually exists already. The openat that follows
		// decides: it gives -1 when the step is no usable folder, and that ends the loop.
		if (step != "." && step != "..")
			mkdirat(dir, step.c_str(), 0777);
		int next = openat(dir, step.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
		// AT_FDCWD is a constant standing for the working folder, not an open descriptor, so it
		// must not be closed.
		if (dir != AT_FDCWD)
			close(dir);
		dir = next;
	}
	if (dir != AT_FDCWD && dir != -1)
		close(dir);
}

}

FileManager::FileManager() {
	LOCKCLASS lockClass(lockFiles);
	// Scanning from "." gives every indexed path the "./" prefix that FixFileName also puts on
	// names being looked up.
	MakeFilesTree(".");
	fileManager = this;
}

FileManager::~FileManager() {
	LOCKCLASS lockClass(lockFiles);
	files.clear();
	// A manager constructed later may have taken over the pointer, and then it must stay as it is.
	if (fileManager == this)
		fileManager = NULL;
}

// Walks a folder and its subfolders, mounting packs as it meets them. A pack's entries take
// precedence over loose files of the same name, whichever is found first. A folder that cannot be
// listed is skipped without a message.
void FileManager::MakeFilesTree(std::string directory) {
	LOCKCLASS lockClass(lockFiles);

	std::vector<std::string> names;
	if (!ListDirectory(directory, names))
		return;

	for (size_t i = 0; i < names.size(); i++) {
		std::string fullpath = directory + "/" + names[i];
		PathKind kind = GetPathKind(fullpath);
		if (kind == PATH_DIRECTORY) {
			MakeFilesTree(fullpath);
			continue;
		}
		if (kind == PATH_LINKED_DIRECTORY || kind == PATH_NONE)
			continue;

		size_t dot = fullpath.find_last_of('.');
		// The comparison is exact, so "x.PAK" or "x.pak.old" is indexed as an ordinary file. A
		// pack itself gets no record, only its entries do.
		if (dot != std::string::npos && fullpath.substr(dot) == ".pak") {
			MakeFilesTreeFromPAK(fullpath, directory);
			continue;
		}

		// The name may already belong to an entry of a pack higher up: "./b.pak" holding
		// "./sub/c.txt" is mounted before the folder "./sub" is walked, and that record must
		// survive.
		if (files.find(fullpath) == files.end())
			files[fullpath] = FileInfo(ClampSize(GetDiskFileSize(fullpath)), 0);
	}
}

void FileManager::MakeFilesTreeFromPAK(std::string path, std::string directory) {
	LOCKCLASS lockClass(lockFiles);

	FilePtr pak(fopen(path.c_str(), "rb"));
	if (!pak)
		return;

	PAKHeader header;
	// The table is either accepted whole or not used at all, so a damaged pack leaves the index
	// unchanged.
	if (!ReadPAKHeader(pak.get(), path, header, "FileManager::MakeFilesTreeFromPAK()"))
		return;

	for (FilesTree::iterator it = header.entries.begin(); it != header.entries.end(); ++it) {
		if (!IsSafeEntryName(it->first)) {
			Logger::AddLog("FileManager::MakeFilesTreeFromPAK()", "Refused entry \"" + it->first + "\" of \"" + path + "\": it leaves the folder of the pack", LOG_WARNING);
			continue;
		}
		// The entry "./img/a.png" of a pack in "./data" becomes "./data/img/a.png", replacing a
		// loose file or an earlier pack's entry recorded under that name.
		files[directory + "/" + it->first.substr(2)] = it->second;
	}
}

void FileManager::AddToTree(std::string fileName) {
	LOCKCLASS lockClass(lockFiles);

	fileName = FixFileName(fileName);

	size_t dot = fileName.find_last_of('.');
	if (dot != std::string::npos && fileName.substr(dot) == ".pak") {
		// A slash is found in every case, since FixFileName has just put one at index 1.
		size_t slash = fileName.find_last_of('/');
		MakeFilesTreeFromPAK(fileName, fileName.substr(0, slash));
		return;
	}

	FilesTree::iterator it = files.find(fileName);
	// Refreshes or adds a loose file's record, but leaves one that points into a pack, which keeps
	// the precedence set up by the scan.
	if (it == files.end() || it->second.pakFile.empty())
		files[fileName] = FileInfo(ClampSize(GetDiskFileSize(fileName)), 0);
}

// Returns the whole decoded content in an array the caller must free with delete[], or NULL with
// the size set to 0. A name missing from the index is still tried on disk, so files made after the
// scan can be read.
unsigned char* FileManager::GetFileData(std::string fileName, int32_t* size) {
	fileName = FixFileName(fileName);
	if (size)
		*size = 0;

	LOCKCLASS lockClass(lockFiles);

	FilesTree::iterator it = files.find(fileName);
	if (it != files.end() && !it->second.pakFile.empty()) {
		FilePtr pak(fopen(it->second.pakFile.c_str(), "rb"));
		if (!pak)
			return NULL;
		unsigned char* data = ReadPAKEntry(pak.get(), fileName, it->second, "FileManager::GetFileData()");
		if (data && size)
			*size = it->second.fileSize;
		return data;
	}

	FilePtr file(fopen(fileName.c_str(), "rb"));
	if (!file)
		return NULL;

	struct stat st;
	// Measuring the open handle ensures that the size belongs to the file being read. Folders are
	// refused here, because opening one for reading can succeed.
	if (fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode))
		return NULL;
	if (st.st_size > INT32_MAX) {
		Logger::AddLog("FileManager::GetFileData()", "File \"" + fileName + "\" is too large to read", LOG_WARNING);
		return NULL;
	}

	size_t fileSize = (size_t)st.st_size;
	unsigned char* data = new unsigned char[fileSize];
	// A file that shrank since it was measured gives what could be read, and its real size.
	size_t read = fileSize ? fread(data, 1, fileSize, file.get()) : 0;
	if (size)
		*size = (int32_t)read;
	return data;
}

// Prefers the pack record, then the file's present size on disk, and falls back to the size
// recorded at the scan when the file is gone. An unknown name gives 0, the same as an empty file.
int32_t FileManager::GetFileSize(std::string fileName) {
	fileName = FixFileName(fileName);

	LOCKCLASS lockClass(lockFiles);

	FilesTree::iterator it = files.find(fileName);
	if (it != files.end() && !it->second.pakFile.empty())
		return it->second.fileSize;

	int64_t diskSize = GetDiskFileSize(fileName);
	if (diskSize >= 0)
		return ClampSize(diskSize);
	if (it != files.end())
		return it->second.fileSize;
	return 0;
}

// The caller closes the handle. For a pack entry it is the whole pack, positioned at the entry's
// first stored byte: the bytes are still scrambled or compressed, and reading does not stop at the
// entry's end.
FILE* FileManager::OpenFile(std::string fileName) {
	fileName = FixFileName(fileName);

	LOCKCLASS lockClass(lockFiles);

	FilesTree::iterator it = files.find(fileName);
	if (it != files.end() && !it->second.pakFile.empty()) {
		FILE* pak = fopen(it->second.pakFile.c_str(), "rb");
		if (!pak)
			return NULL;
		if (fseek(pak, it->second.pakHandler, SEEK_SET) != 0) {
			fclose(pak);
			return NULL;
		}
		return pak;
	}

	return fopen(fileName.c_str(), "rb");
}

FileInfo FileManager::GetFileInfo(std::string fileName) {
	fileName = FixFileName(fileName);

	LOCKCLASS lockClass(lockFiles);

	FilesTree::iterator it = files.find(fileName);
	// An unknown name gives a record of zeros with an empty pakFile, which looks the same as that
	// of an empty loose file.
	if (it == files.end())
		return FileInfo();
	return it->second;
}

// The first test supplies the dot and the second the slash: "a.txt" becomes ".a.txt" and then
// "./a.txt", "/a.txt" becomes "./a.txt", and "./a.txt" passes unchanged. An empty name becomes
// "./".
std::string FileManager::FixFileName(std::string fileName) {
	if (fileName.empty() || fileName[0] != '.')
		fileName = "." + fileName;
	if (fileName.length() < 2 || fileName[1] != '/')
		fileName.insert(1, "/");
	return fileName;
}

bool MakeFilesTreeForPAK(std::string startDir, std::string nextDir, FilesTree& tree, int64_t& handler) {
	// Paths on disk and names in the pack are built side by side: with startDir "data" and nextDir
	// "./img" the folder read is "data/img", while its files are named "./img/...". Linked folders
	// are left out of the pack.
	std::string folder = (nextDir == "." ? startDir : startDir + "/" + nextDir.substr(2));

	std::vector<std::string> names;
	if (!ListDirectory(folder, names)) {
		Logger::AddLog("MakeFilesTreeForPAK()", "Cannot read folder \"" + folder + "\"", LOG_WARNING);
		return false;
	}

	for (size_t i = 0; i < names.size(); i++) {
		std::string path = folder + "/" + names[i];
		std::string name = nextDir + "/" + names[i];
		PathKind kind = GetPathKind(path);
		if (kind == PATH_DIRECTORY) {
			if (!MakeFilesTreeForPAK(startDir, name, tree, handler))
				return false;
		}
		else if (kind == PATH_FILE) {
			int64_t size = GetDiskFileSize(path);
			if (size < 0)
				size = 0;
			tree[name] = FileInfo(ClampSize(size), 0);
			handler += size;
		}
	}
	return true;
}

// The table, the compressed buffers and the data are all produced by walking the same sorted tree,
// and that shared order is what makes the offsets right. With key 0 the entries are compressed in
// memory first; otherwise they are read and scrambled one at a time while the pack is written.
bool FileManager::CompilePAK(std::string directory, std::string pakFileName, uint64_t key) {
	LOCKCLASS lockClass(lockFiles);

	const std::string function = "FileManager::CompilePAK()";

	FilesTree tree;
	int64_t handler = 0;
	if (!MakeFilesTreeForPAK(directory, ".", tree, handler))
		return false;

	if (tree.size() > UINT32_MAX) {
		Logger::AddLog(function, "Too many files in \"" + directory + "\"", LOG_WARNING);
		return false;
	}
	for (FilesTree::iterator it = tree.begin(); it != tree.end(); ++it) {
		// The table stores a name's length in 2 bytes, so 65535 is the longest that can be
		// written.
		if (it->first.length() > 0xFFFF) {
			Logger::AddLog(function, "File name too long: \"" + it->first + "\"", LOG_WARNING);
			return false;
		}
		if (it->second.fileSize > maxPAKEntrySize) {
			Logger::AddLog(function, "File too large for a pack: \"" + it->first + "\"", LOG_WARNING);
			return false;
		}
	}

	// Compressed entries are made before anything is written, their stored sizes go into the table.
	std::vector<std::vector<unsigned char> > compressed;
	if (key == 0) {
		compressed.resize(tree.size());
		size_t i = 0;
		for (FilesTree::iterator it = tree.begin(); it != tree.end(); ++it, ++i) {
			std::string path = directory + "/" + it->first.substr(2);
			FilePtr file(fopen(path.c_str(), "rb"));
			int64_t diskSize = GetDiskFileSize(path);
			if (!file || diskSize < 0 || diskSize > maxPAKEntrySize) {
				Logger::AddLog(function, "Cannot read file \"" + path + "\"", LOG_WARNING);
				return false;
			}
			std::vector<unsigned char> content((size_t)diskSize);
			if (!ReadExact(file.get(), content.data(), content.size())) {
				Logger::AddLog(function, "Cannot read file \"" + path + "\"", LOG_WARNING);
				return false;
			}
			if (!Compress(compressed[i], content.data(), content.size())) {
				Logger::AddLog(function, "Cannot compress file \"" + path + "\"", LOG_WARNING);
				return false;
			}
			// The file may have changed since the folder was walked, so the table takes the size
			// of the content that was really compressed.
			it->second.fileSize = (int32_t)content.size();
			it->second.fileSizeCompressed = (int32_t)compressed[i].size();
		}
	}

	std::vector<unsigned char> header;
	AppendLE(header, key ^ (uint64_t)PAK_KEY_MASK, 8);
	AppendLE(header, tree.size(), 4);
	// Offsets count from the start of the data, as the header's length is not known yet: stored
	// sizes of 100 and 50 give offsets 0 and 100.
	uint64_t offset = 0;
	for (FilesTree::iterator it = tree.begin(); it != tree.end(); ++it) {
		if (offset > UINT32_MAX) {
			Logger::AddLog(function, "Pack would exceed 4 GiB", LOG_WARNING);
			return false;
		}
		AppendLE(header, offset, 4);
		AppendLE(header, (uint32_t)it->second.fileSize, 4);
		if (key == 0)
			AppendLE(header, (uint32_t)it->second.fileSizeCompressed, 4);
		AppendLE(header, it->first.length(), 2);
		header.insert(header.end(), it->first.begin(), it->first.end());
		offset += (uint32_t)(key == 0 ? it->second.fileSizeCompressed : it->second.fileSize);
	}
	// The 4 added are the bytes of this field itself, which ReadPAKHeader counts too.
	AppendLE(header, header.size() + 4, 4);
	// ReadPAKHeader refuses files above this limit, because entry positions are signed 32-bit
	// numbers.
	if (header.size() + offset > INT32_MAX) {
		Logger::AddLog(function, "Pack would exceed 2 GiB", LOG_WARNING);
		return false;
	}

	// Written beside its name and named only once whole: a pack of that name stays as it was
	// until then, whatever fails on the way (a file that cannot be read, a full disk).
	std::string finalName = pakFileName;
	pakFileName += ".part";
	FILE* pak = fopen(pakFileName.c_str(), "wb");
	if (!pak) {
		Logger::AddLog(function, "Cannot create pack \"" + pakFileName + "\": " + strerror(errno), LOG_WARNING);
		return false;
	}

	bool ok = WriteExact(pak, header.data(), header.size());
	if (key == 0) {
		for (size_t i = 0; ok && i < compressed.size(); i++)
			ok = WriteExact(pak, compressed[i].data(), compressed[i].size());
	}
	else {
		for (FilesTree::iterator it = tree.begin(); ok && it != tree.end(); ++it) {
			std::string path = directory + "/" + it->first.substr(2);
			FilePtr file(fopen(path.c_str(), "rb"));
			std::vector<unsigned char> content((size_t)it->second.fileSize);
			// The table already promises a fixed size, so a file that has shrunk since then fails
			// the pack, and one that has grown is cut to the promised length.
			if (!file || !ReadExact(file.get(), content.data(), content.size())) {
				Logger::AddLog(function, "Cannot read file \"" + path + "\"", LOG_WARNING);
				ok = false;
				break;
			}
			Encode(content.data(), content.size(), key);
			ok = WriteExact(pak, content.data(), content.size());
		}
	}

	// Buffered bytes may reach the disk only at the close, so a full disk can show up here; the
	// rename must wait for this result.
	if (fclose(pak) != 0)
		ok = false;
	if (ok && rename(pakFileName.c_str(), finalName.c_str()) != 0)
		ok = false;
	if (!ok) {
		// No new pack is better than a pack that lacks files.
		remove(pakFileName.c_str());
		Logger::AddLog(function, "Pack \"" + finalName + "\" was not made", LOG_WARNING);
		return false;
	}
	return true;
}

// One bad entry does not stop the rest: files already written stay, and false means that at least
// one entry failed or that the pack could not be opened or read.
bool FileManager::ExtractPAK(std::string pakFileName, std::string directory) {
	LOCKCLASS lockClass(lockFiles);

	const std::string function = "FileManager::ExtractPAK()";

	FilePtr pak(fopen(pakFileName.c_str(), "rb"));
	if (!pak)
		return false;

	PAKHeader header;
	if (!ReadPAKHeader(pak.get(), pakFileName, header, function))
		return false;

	bool all = true;
	for (FilesTree::iterator it = header.entries.begin(); it != header.entries.end(); ++it) {
		// Update packs come from a server: a name must not reach outside the target folder.
		if (!IsSafeEntryName(it->first)) {
			Logger::AddLog(function, "Refused entry \"" + it->first + "\" of \"" + pakFileName + "\": it leaves the target folder", LOG_WARNING);
			all = false;
			continue;
		}

		// The entry is decoded whole before anything is written, and written beside its
		// file: a damaged entry or a full disk leaves the user's file as it was.
		unsigned char* data = ReadPAKEntry(pak.get(), it->first, it->second, function);
		if (!data) {
			all = false;
			continue;
		}

		std::string target = directory + "/" + it->first.substr(2);
		CreateParentDirectories(target);
		static std::atomic<unsigned int> extractCounter(0);
		// The process id and the counter keep temporary names apart between processes and calls,
		// and O_EXCL makes the open fail rather than reuse a file already there.
		std::string temporary = target + ".tmp" + std::to_string((long)getpid()) + "_" + std::to_string(extractCounter++);
		int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
		// The new file keeps the permissions of the one it replaces (a program stays runnable).
		struct stat oldStat;
		if (fd >= 0 && stat(target.c_str(), &oldStat) == 0 && S_ISREG(oldStat.st_mode))
			fchmod(fd, oldStat.st_mode & 07777);
		// Once fdopen succeeds, the stream owns the descriptor and fclose closes both; only when
		// it fails must the descriptor be closed by hand.
		FILE* out = (fd >= 0 ? fdopen(fd, "wb") : NULL);
		if (!out) {
			if (fd >= 0)
				close(fd);
			delete[] data;
			Logger::AddLog(function, "Cannot write \"" + temporary + "\": " + strerror(errno), LOG_WARNING);
			all = false;
			continue;
		}
		bool ok = WriteExact(out, data, (size_t)it->second.fileSize);
		delete[] data;
		if (fclose(out) != 0)
			ok = false;
		if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
			// A file that cannot be replaced goes beside it.
			target += "_";
			ok = (rename(temporary.c_str(), target.c_str()) == 0);
		}
		if (!ok) {
			remove(temporary.c_str());
			Logger::AddLog(function, "Cannot write \"" + target + "\"", LOG_WARNING);
			all = false;
			continue;
		}

		// Uses the name really written, which may end in "_". An extracted file ending in ".pak"
		// is mounted at once by this call.
		AddToTree(target);
	}
	return all;
}

// Byte i is XORed with byte i % 8 of key * i, the product wrapping at 64 bits. With key 0x100,
// byte 1 is XORed with 0x100 >> 8 = 1, and byte 0 never changes in this pass. Positions count from
// the start of the entry and the size sets the distance, so an entry must be passed whole.
void FileManager::Encode(unsigned char* data, size_t size, uint64_t key) {
	if (!data)
		return;

	for (size_t i = 0; i < size; i++) {
		uint64_t product = key * (uint64_t)i;
		data[i] ^= (unsigned char)(product >> (8 * (i % 8)));
	}

	size_t distance = 1 + (size % PAK_SWAP_MODULUS);
	// The strict comparison leaves the last group alone even when it is full. With a modulus of 5,
	// 16 bytes give distance 2 and one exchange, of bytes 0 and 2; 8 bytes or fewer give none.
	for (size_t g = 0; g + 8 < size; g += 8)
		std::swap(data[g], data[g + distance]);
}

void FileManager::Decode(unsigned char* data, size_t size, uint64_t key) {
	if (!data)
		return;

	// The steps of Encode in reverse: bytes must return to their places first, because the XOR
	// value depends on the position. Repeating the same exchange undoes it.
	size_t distance = 1 + (size % PAK_SWAP_MODULUS);
	for (size_t g = 0; g + 8 < size; g += 8)
		std::swap(data[g], data[g + distance]);

	for (size_t i = 0; i < size; i++) {
		uint64_t product = key * (uint64_t)i;
		data[i] ^= (unsigned char)(product >> (8 * (i % 8)));
	}
}

// Builds the stored form of an entry: properties, stream, then the original size in 4 bytes, hence
// the limit on inSize. The input must not lie inside outBuf, which is cleared and resized before
// it is read. On failure outBuf is left empty.
bool FileManager::Compress(std::vector<unsigned char>& outBuf, const unsigned char* inBuf, size_t inSize) {
	outBuf.clear();
	if ((!inBuf && inSize > 0) || inSize > UINT32_MAX)
		return false;

	// Data that does not compress comes out slightly larger, so the room exceeds the input: 300
	// bytes get 300 + 100 + 128 for the stream. The surplus is cut off once destLen is known.
	outBuf.resize(LZMALIB_PROPS_SIZE + inSize + inSize / 3 + 128);
	size_t destLen = outBuf.size() - LZMALIB_PROPS_SIZE;
	size_t propsSize = LZMALIB_PROPS_SIZE;
	int result = LzmaCompress(outBuf.data() + LZMALIB_PROPS_SIZE, &destLen, inBuf, inSize, outBuf.data(), &propsSize,
		LZMALIB_DEFAULT_LEVEL, LZMALIB_DEFAULT_DICT_SIZE, LZMALIB_DEFAULT_LC, LZMALIB_DEFAULT_LP,
		LZMALIB_DEFAULT_PB, LZMALIB_DEFAULT_FB, LZMALIB_DEFAULT_THREADS);
	if (result != LZMALIB_OK || propsSize != LZMALIB_PROPS_SIZE) {
		outBuf.clear();
		return false;
	}

	outBuf.resize(LZMALIB_PROPS_SIZE + destLen);
	AppendLE(outBuf, inSize, 4);
	return true;
}

// Tells whether a claimed size is plausible for the stored bytes, so that a tiny entry cannot
// demand a huge buffer. An entry with no stream bytes may claim up to 4096, and each stream byte
// adds maxCompressionRatio to that.
bool FileManager::CompressedCanHold(uint64_t storedSize, uint64_t size) {
	if (storedSize < compressedOverhead)
		return false;
	// The first bytes of a stream only start its decoder; a little room is left for small
	// entries, whose ratio is far from the best.
	return size <= (storedSize - compressedOverhead) * maxCompressionRatio + 4096;
}

bool FileManager::Uncompress(std::vector<unsigned char>& outBuf, const unsigned char* inBuf, size_t inSize) {
	outBuf.clear();
	if (!inBuf || inSize < compressedOverhead)
		return false;

	// The size comes from the input itself, so both limits are applied before the buffer is made;
	// UncompressInto then confirms that the stream yields exactly that many bytes.
	uint32_t size = ReadLE32(inBuf + inSize - 4);
	if (size > (uint32_t)maxPAKEntrySize || !CompressedCanHold(inSize, size))
		return false;

	outBuf.resize(size);
	if (!UncompressInto(outBuf.data(), size, inBuf, inSize)) {
		outBuf.clear();
		return false;
	}
	return true;
}
