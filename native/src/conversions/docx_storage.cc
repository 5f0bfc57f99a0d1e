/*
 * Judges by structure alone whether bytes are a ZIP archive with the three parts listed in
 * kRequired: nothing is inflated and no CRC is computed. validate_docx_archive locates the
 * directory through read_directory, walks its headers in order, has check_local compare each with
 * its local header, and at the end checks that the entries fill the space before the directory.
 * Positions taken from headers pass Bytes::fits before they are read, and the first mismatch
 * refuses the whole archive.
 */
#include "conversions/docx_storage.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "commands/file_access.h"

namespace tellora {
namespace {

// The size of an end record without a comment. find_end_record subtracts that size from the
// length, which would wrap for shorter input.
constexpr std::size_t kMinBytes = 22;
constexpr std::size_t kMaxBytes = 8'000'000;
constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kMaxCommentBytes = 65'535;
constexpr std::size_t kCentralHeaderBytes = 46;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::size_t kMinEntries = 3;
constexpr std::size_t kMaxEntries = 256;
constexpr std::size_t kMaxNameBytes = 1'024;
constexpr std::uint64_t kMaxExpandedBytes = 32'000'000;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kDescriptorSignature = 0x08074B50;
// Bits 1, 2, 3 and 11: the compression options, the data descriptor and UTF-8 names. Another bit,
// such as bit 0 for encryption, refuses the archive.
constexpr std::uint16_t kAllowedFlags = 0x080E;
constexpr std::uint16_t kDescriptorFlag = 0x0008;
// In a 32-bit size field this value says that the real size stands in a ZIP64 extra field, which
// is not accepted here.
constexpr std::uint32_t kZip64Mark = 0xFFFFFFFF;
constexpr std::string_view kRequired[] = {"_rels/.rels", "word/document.xml",
                                          "[Content_Types].xml"};

// Little-endian reads with every offset checked against the end, so that a broken header
// can never read past the bytes. Offsets are 64-bit: sums of 32-bit fields cannot wrap.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}
  std::uint64_t size() const { return data_.size(); }
  bool fits(std::uint64_t at, std::uint64_t length, std::uint64_t end) const {
    // Subtracts instead of adding, so that a huge length cannot wrap. At 90 with length 20 and end
    // 100, 20 <= 10 fails. at <= end has to come first, or end - at would wrap.
    return at <= end && length <= end - at && end <= data_.size();
  }
  std::uint16_t u16(std::uint64_t at) const {
    return static_cast<std::uint16_t>(byte(at) | (byte(at + 1) << 8));
  }
  std::uint32_t u32(std::uint64_t at) const {
    return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
  }
  std::string_view slice(std::uint64_t at, std::uint64_t length) const {
    // substr shortens a length that runs past the end instead of failing, so callers test the
    // range with fits or a size check first.
    return data_.substr(at, length);
  }

 private:
  // at() throws std::out_of_range past the end; range checks come before the reads so that a
  // broken archive gets a refusal and not an exception.
  unsigned byte(std::uint64_t at) const { return static_cast<unsigned char>(data_.at(at)); }
  std::string_view data_;
};

// The central directory runs from offset up to end_record, with total headers in it.
struct Directory {
  std::uint64_t offset = 0;
  std::uint64_t end_record = 0;
  std::uint32_t total = 0;
};

// The bytes of one entry, from its local header to just past its data or descriptor; end is
// exclusive.
struct Span {
  std::uint64_t start;
  std::uint64_t end;
};

// One entry's sizes and flags as its central header states them.
struct Central {
  std::uint16_t flags;
  std::uint16_t method;
  std::uint32_t crc;
  std::uint32_t compressed;
  std::uint32_t size;
  std::uint64_t local_offset;
  std::string_view name;
};

std::optional<std::uint64_t> find_end_record(const Bytes& bytes) {
  std::uint64_t last = bytes.size() - kEndRecordBytes;
  // A comment's length is a 16-bit field, so the record starts at most 22 + 65,535 bytes before
  // the end of the data.
  std::uint64_t lowest = bytes.size() > kEndRecordBytes + kMaxCommentBytes
                             ? bytes.size() - kEndRecordBytes - kMaxCommentBytes
                             : 0;
  // The decrement sits in the condition so that position 0 is tried as well. For 22 bytes last is
  // 0, at starts as 1, and the body runs once with 0.
  for (std::uint64_t at = last + 1; at-- > lowest;) {
    if (bytes.u32(at) != kEndSignature) continue;
    // A signature counts only when its record and comment reach exactly to the end of the data: at
    // 1,000 with a comment of 10 bytes, the data must be 1,032 bytes long.
    if (at + kEndRecordBytes + bytes.u16(at + 20) == bytes.size()) return at;
  }
  return std::nullopt;
}

std::optional<Directory> read_directory(const Bytes& bytes) {
  auto end = find_end_record(bytes);
  if (!end) return std::nullopt;
  std::uint64_t at = *end;
  std::uint16_t here = bytes.u16(at + 8);
  std::uint16_t total = bytes.u16(at + 10);
  std::uint64_t size = bytes.u32(at + 12);
  std::uint64_t offset = bytes.u32(at + 16);
  // Both disk numbers must be 0 and the two entry counts equal, which rules out archives split
  // over several disks.
  if (bytes.u16(at + 4) != 0 || bytes.u16(at + 6) != 0 || here != total) return std::nullopt;
  // The directory must end where the end record starts: offset 1,000 and size 200 need the record
  // at 1,200. Bytes put before the archive without adjusting the offsets break this sum.
  if (total < kMinEntries || total > kMaxEntries || offset + size != at) return std::nullopt;
  return Directory{offset, at, total};
}

bool ends_with_slash(std::string_view name) { return !name.empty() && name.back() == '/'; }

// The file type bits of the external attributes, against the name and sizes.
bool file_type_fits(std::uint32_t external, const Central& entry) {
  // The upper half of the attributes holds a Unix mode: 0x8000 is a regular file, 0x4000 a
  // directory, 0 no stated type. Other types, such as symbolic links, are refused.
  std::uint32_t type = (external >> 16) & 0xF000;
  bool directory_name = ends_with_slash(entry.name);
  bool empty = entry.compressed == 0 && entry.size == 0;
  if (type == 0x8000) return !directory_name;
  if (type == 0x4000) return directory_name && empty;
  if (type == 0) return !directory_name || empty;
  return false;
}

// The local header, data and descriptor of `entry`; answers the end of the entry.
std::optional<std::uint64_t> check_local(const Bytes& bytes, const Central& entry,
                                         std::uint64_t directory) {
  std::uint64_t at = entry.local_offset;
  // The limit is the directory's start and not the end of the data, so no local header or entry
  // data can reach into the directory.
  if (!bytes.fits(at, kLocalHeaderBytes, directory) || bytes.u32(at) != kLocalSignature) {
    return std::nullopt;
  }
  if (bytes.u16(at + 6) != entry.flags || bytes.u16(at + 8) != entry.method) return std::nullopt;
  std::uint64_t name_length = bytes.u16(at + 26);
  std::uint64_t extra_length = bytes.u16(at + 28);
  if (name_length != entry.name.size()) return std::nullopt;
  std::uint64_t name_at = at + kLocalHeaderBytes;
  if (!bytes.fits(name_at, name_length + extra_length, directory)) return std::nullopt;
  if (bytes.slice(name_at, name_length) != entry.name) return std::nullopt;
  if (!check_zip_extra_field(bytes.slice(name_at + name_length, extra_length))) {
    return std::nullopt;
  }
  std::uint64_t data = name_at + name_length + extra_length;
  if (!bytes.fits(data, entry.compressed, directory)) return std::nullopt;
  std::uint64_t end = data + entry.compressed;
  std::uint32_t local_crc = bytes.u32(at + 14);
  std::uint32_t local_compressed = bytes.u32(at + 18);
  std::uint32_t local_size = bytes.u32(at + 22);
  // Without a descriptor the local header must repeat the central values exactly, and the entry
  // ends with its data.
  if ((entry.flags & kDescriptorFlag) == 0) {
    if (local_crc != entry.crc || local_compressed != entry.compressed ||
        local_size != entry.size) {
      return std::nullopt;
    }
    return end;
  }
  // With a descriptor the writer may not have known the values yet, so the local header may hold 0
  // for each of them; the descriptor after the data must then match the central header.
  auto zero_or = [](std::uint32_t local, std::uint32_t central) {
    return local == 0 || local == central;
  };
  if (!zero_or(local_crc, entry.crc) || !zero_or(local_compressed, entry.compressed) ||
      !zero_or(local_size, entry.size)) {
    return std::nullopt;
  }
  // The descriptor's signature is optional in the format, so the descriptor takes 16 bytes with it
  // and 12 without.
  if (bytes.fits(end, 4, directory) && bytes.u32(end) == kDescriptorSignature) end += 4;
  if (!bytes.fits(end, 12, directory)) return std::nullopt;
  if (bytes.u32(end) != entry.crc || bytes.u32(end + 4) != entry.compressed ||
      bytes.u32(end + 8) != entry.size) {
    return std::nullopt;
  }
  return end + 12;
}

}  // namespace

bool is_safe_zip_entry_name(std::string_view name) {
  // One closing slash marks a directory and is dropped, so "word/" passes; "word//" still ends in
  // an empty segment and fails.
  if (ends_with_slash(name)) name.remove_suffix(1);
  if (name.empty() || name.front() == '/') return false;
  for (std::size_t i = 0; i < name.size(); i++) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c == ':' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < name.size()) {
      auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  std::size_t start = 0;
  while (true) {
    std::size_t slash = name.find('/', start);
    // For the last segment slash is npos, and npos - start is still more than what is left, so
    // substr takes the rest of the name.
    std::string_view segment = name.substr(start, slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

Result<> check_zip_extra_field(std::string_view field) {
  std::size_t at = 0;
  while (at < field.size()) {
    // Each record is a two-byte tag, a two-byte size and that many bytes of data; one to three
    // bytes left over cannot form a record.
    if (field.size() - at < 4) return fail(kDocxArchiveMessage);
    Bytes bytes(field);
    std::uint16_t tag = bytes.u16(at);
    std::size_t size = bytes.u16(at + 2);
    // Tag 1 is the ZIP64 record. The four header bytes were checked above, so the subtraction
    // cannot wrap.
    if (tag == 1 || size > field.size() - at - 4) return fail(kDocxArchiveMessage);
    at += 4 + size;
  }
  return {};
}

Result<> validate_docx_archive(std::string_view data) {
  const Failure refused = fail(kDocxArchiveMessage);
  if (data.size() < kMinBytes || data.size() > kMaxBytes) return refused;
  Bytes bytes(data);
  // An archive has to start with an entry, so a file with other bytes in front is refused early.
  if (bytes.u32(0) != kLocalSignature) return refused;
  auto directory = read_directory(bytes);
  if (!directory) return refused;
  const std::uint64_t end_record = directory->end_record;
  const std::uint64_t directory_offset = directory->offset;

  std::vector<Span> spans;
  std::set<std::string_view> names;
  std::set<std::string> folded;
  std::set<std::string_view> required;
  std::uint64_t expanded = 0;
  std::uint64_t at = directory_offset;
  for (std::uint32_t i = 0; i < directory->total; i++) {
    if (!bytes.fits(at, kCentralHeaderBytes, end_record) || bytes.u32(at) != kCentralSignature) {
      return refused;
    }
    Central entry{bytes.u16(at + 8),
                  bytes.u16(at + 10),
                  bytes.u32(at + 16),
                  bytes.u32(at + 20),
                  bytes.u32(at + 24),
                  bytes.u32(at + 42),
                  {}};
    if ((entry.flags & ~kAllowedFlags) != 0) return refused;
    std::uint64_t name_length = bytes.u16(at + 28);
    std::uint64_t extra_length = bytes.u16(at + 30);
    std::uint64_t comment_length = bytes.u16(at + 32);
    std::uint64_t name_at = at + kCentralHeaderBytes;
    if (!bytes.fits(name_at, name_length + extra_length + comment_length, end_record)) {
      return refused;
    }
    // Only stored (0) and deflated (8) data is accepted, and the entry must start on disk 0.
    if ((entry.method != 0 && entry.method != 8) || bytes.u16(at + 34) != 0 ||
        entry.compressed == kZip64Mark || entry.size == kZip64Mark) {
      return refused;
    }
    entry.name = bytes.slice(name_at, name_length);
    // Names that differ only in ASCII case, such as "word/a.xml" and "Word/A.xml", count as
    // duplicates, because a file system that ignores case would make them one file.
    if (name_length > kMaxNameBytes || !is_valid_utf8(entry.name) ||
        !is_safe_zip_entry_name(entry.name) || !names.insert(entry.name).second ||
        !folded.insert(ascii_lowercase(entry.name)).second) {
      return refused;
    }
    if (!check_zip_extra_field(bytes.slice(name_at + name_length, extra_length))) return refused;
    if (!file_type_fits(bytes.u32(at + 38), entry)) return refused;
    if (entry.method == 0 && entry.compressed != entry.size) return refused;
    // Adds up the sizes the headers declare. At most 256 values of 32 bits go into a 64-bit sum,
    // so it cannot wrap.
    expanded += entry.size;
    if (expanded > kMaxExpandedBytes) return refused;
    for (std::string_view wanted : kRequired) {
      // The comparison is exact, so "Word/document.xml" does not count as the required part.
      if (entry.name != wanted) continue;
      if (ends_with_slash(entry.name) || entry.compressed == 0 || entry.size == 0) return refused;
      required.insert(wanted);
    }
    auto end = check_local(bytes, entry, directory_offset);
    if (!end) return refused;
    spans.push_back({entry.local_offset, *end});
    at = name_at + name_length + extra_length + comment_length;
  }
  // The walk must end exactly at the end record; bytes left between the last header and the record
  // refuse the archive.
  if (at != end_record || required.size() != std::size(kRequired)) return refused;

  // The entries tile everything before the directory: no gap, overlap or foreign byte.
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  std::uint64_t next = 0;
  for (const Span& span : spans) {
    if (span.start != next) return refused;
    next = span.end;
  }
  if (next != directory_offset) return refused;
  return {};
}

}  // namespace tellora
