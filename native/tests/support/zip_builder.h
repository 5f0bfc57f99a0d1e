// Writes ZIP packages byte by byte for the archive check's tests, including the malformed
// forms no library writes. Entries are stored as given; the check never inflates, so the
// declared method, sizes and CRC are whatever a case needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tellora::test {

struct ZipEntry {
  std::string name;
  std::string data = "<x/>";
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0x1234ABCD;
  std::optional<std::uint32_t> size;  // declared uncompressed size; the data's own by default
  std::uint32_t external = 0x81A40000;
  std::string central_extra;
  std::string local_extra;
  enum class Descriptor { None, Signed, Unsigned } descriptor = Descriptor::None;
  bool zero_local_sizes = false;  // with a descriptor: CRC and sizes 0 in the local header
  std::string before;             // bytes put before the local header
};

struct ZipOptions {
  std::string comment;
  std::string before_directory;
  std::string trailing;
  std::optional<std::uint16_t> total;
};

inline void put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

inline void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

inline std::string build_zip(const std::vector<ZipEntry>& entries, const ZipOptions& options = {}) {
  std::string out;
  std::string central;
  for (const auto& entry : entries) {
    auto size = entry.size.value_or(static_cast<std::uint32_t>(entry.data.size()));
    auto compressed = static_cast<std::uint32_t>(entry.data.size());
    std::uint16_t flags = entry.flags;
    if (entry.descriptor != ZipEntry::Descriptor::None) flags |= 0x8;
    out += entry.before;
    auto offset = static_cast<std::uint32_t>(out.size());
    bool zero = entry.zero_local_sizes;
    put32(out, 0x04034B50);
    put16(out, 20);
    put16(out, flags);
    put16(out, entry.method);
    put32(out, 0);
    put32(out, zero ? 0 : entry.crc);
    put32(out, zero ? 0 : compressed);
    put32(out, zero ? 0 : size);
    put16(out, static_cast<std::uint32_t>(entry.name.size()));
    put16(out, static_cast<std::uint32_t>(entry.local_extra.size()));
    out += entry.name;
    out += entry.local_extra;
    out += entry.data;
    if (entry.descriptor == ZipEntry::Descriptor::Signed) put32(out, 0x08074B50);
    if (entry.descriptor != ZipEntry::Descriptor::None) {
      put32(out, entry.crc);
      put32(out, compressed);
      put32(out, size);
    }
    put32(central, 0x02014B50);
    put16(central, 0x031E);
    put16(central, 20);
    put16(central, flags);
    put16(central, entry.method);
    put32(central, 0);
    put32(central, entry.crc);
    put32(central, compressed);
    put32(central, size);
    put16(central, static_cast<std::uint32_t>(entry.name.size()));
    put16(central, static_cast<std::uint32_t>(entry.central_extra.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, entry.external);
    put32(central, offset);
    central += entry.name;
    central += entry.central_extra;
  }
  out += options.before_directory;
  auto directory = static_cast<std::uint32_t>(out.size());
  out += central;
  auto total = options.total.value_or(static_cast<std::uint16_t>(entries.size()));
  put32(out, 0x06054B50);
  put16(out, 0);
  put16(out, 0);
  put16(out, total);
  put16(out, total);
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, directory);
  put16(out, static_cast<std::uint32_t>(options.comment.size()));
  out += options.comment;
  out += options.trailing;
  return out;
}

// The three entries every package needs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
inline std::vector<ZipEntry> minimal_docx() {
  return {{.name = "[Content_Types].xml"}, {.name = "_rels/.rels"}, {.name = "word/document.xml"}};
}
#pragma GCC diagnostic pop

// An extra-field record: tag, declared size and that many (or `actual`) data bytes.
inline std::string extra_record(std::uint16_t tag, std::uint16_t size, int actual = -1) {
  std::string record;
  put16(record, tag);
  put16(record, size);
  record.append(actual < 0 ? size : static_cast<std::size_t>(actual), '\0');
  return record;
}

}  // namespace tellora::test
